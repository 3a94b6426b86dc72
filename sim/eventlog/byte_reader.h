// Bounds-checked little-endian reading of untrusted log bytes: every read past the end is an
// EventLogError naming the field, never a read out of bounds.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sim/eventlog/eventlog_error.h"

namespace eventlog {

class ByteReader {
public:
  // base_offset: where bytes start within the input that context names, for error offsets.
  ByteReader(std::span<const uint8_t> bytes, std::string context, size_t base_offset = 0)
      : bytes_(bytes), context_(std::move(context)), base_offset_(base_offset) {}

  uint8_t U8(const char* field) { return static_cast<uint8_t>(ReadLittleEndian(1, field)); }
  uint16_t U16(const char* field) { return static_cast<uint16_t>(ReadLittleEndian(2, field)); }
  uint32_t U32(const char* field) { return static_cast<uint32_t>(ReadLittleEndian(4, field)); }
  std::span<const uint8_t> Take(size_t length, const char* field);

  // Offsets are within the input that context names.
  size_t offset() const { return base_offset_ + offset_; }
  size_t remaining() const { return bytes_.size() - offset_; }
  bool AtEnd() const { return offset_ == bytes_.size(); }

  [[noreturn]] void FailAt(size_t offset, const std::string& problem) const;

private:
  uint64_t ReadLittleEndian(size_t width, const char* field);

  std::span<const uint8_t> bytes_;
  std::string context_;
  size_t base_offset_;
  size_t offset_ = 0;
};

} // namespace eventlog
