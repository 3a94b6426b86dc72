#include "tools/fvtool/common/bytes.h"

#include <cinttypes>
#include <cstdio>

namespace fvtool {

void RequireRange(size_t size, uint64_t offset, uint64_t length, const std::string& what) {
  if (offset > size || length > size - offset) {
    throw FormatError(what + " at offset " + Hex(offset) + " (" + std::to_string(length) +
                      " bytes) runs past the end of the data (" + std::to_string(size) + " bytes)");
  }
}

uint32_t ReadSize24(const uint8_t (&size)[3]) {
  return size[0] | (uint32_t{size[1]} << 8) | (uint32_t{size[2]} << 16);
}

void WriteSize24(uint8_t (&size)[3], uint32_t value) {
  size[0] = static_cast<uint8_t>(value);
  size[1] = static_cast<uint8_t>(value >> 8);
  size[2] = static_cast<uint8_t>(value >> 16);
}

uint8_t Sum8(ByteView bytes) {
  uint8_t sum = 0;
  for (uint8_t byte : bytes) {
    sum = static_cast<uint8_t>(sum + byte);
  }
  return sum;
}

uint16_t Sum16(ByteView bytes) {
  uint16_t sum = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    sum = static_cast<uint16_t>(sum + (bytes[i] | (bytes[i + 1] << 8)));
  }
  return sum;
}

std::string Hex(uint64_t value) {
  char text[19];
  std::snprintf(text, sizeof(text), "0x%" PRIX64, value);
  return text;
}

} // namespace fvtool
