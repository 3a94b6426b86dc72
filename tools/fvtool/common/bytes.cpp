/*
 * Range checks, 24-bit sizes and hexadecimal text for the code that reads and writes structures.
 */
#include "tools/fvtool/common/bytes.h"

#include <cinttypes>
#include <cstdio>

namespace fvtool {

void RequireRange(size_t size, uint64_t offset, uint64_t length, const std::string& what) {
  // Subtracting avoids the wrap of offset + length: size 16, offset 12, length 8 fails as 8 > 4.
  if (offset > size || length > size - offset) {
    throw FormatError(what + " at offset " + Hex(offset) + " (" + std::to_string(length) +
                      " bytes) runs past the end of the data (" + std::to_string(size) + " bytes)");
  }
}

// Bits 24 to 31 are dropped, so callers check the limit first; 0x012345 becomes 45 23 01.
void WriteSize24(uint8_t (&size)[3], uint32_t value) {
  size[0] = static_cast<uint8_t>(value);
  size[1] = static_cast<uint8_t>(value >> 8);
  size[2] = static_cast<uint8_t>(value >> 16);
}

std::string Hex(uint64_t value) {
  // Room for "0x", 16 digits and the terminator.
  char text[19];
  std::snprintf(text, sizeof(text), "0x%" PRIX64, value);
  return text;
}

} // namespace fvtool
