// Little-endian appending for the log writer.
#pragma once

#include <cstdint>
#include <span>

#include "sim/eventlog/event.h"

namespace eventlog {

// Lowest byte first: 0x1234 with width 2 appends 34 12. Bits above the width are dropped, and
// width must not exceed 8.
inline void AppendLittleEndian(Bytes& out, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
}

inline void AppendU8(Bytes& out, uint8_t value) {
  out.push_back(value);
}
inline void AppendU16(Bytes& out, uint16_t value) {
  AppendLittleEndian(out, value, 2);
}
inline void AppendU32(Bytes& out, uint32_t value) {
  AppendLittleEndian(out, value, 4);
}
// The bytes must not lie inside out itself, because growing it can move its storage.
inline void AppendBytes(Bytes& out, std::span<const uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace eventlog
