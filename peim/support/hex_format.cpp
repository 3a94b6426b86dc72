/*
 * Turns each half of a byte into one UTF-16 digit, high half first, so 0x0A gives "0A".
 */
#include "peim/support/hex_format.h"

namespace {

CHAR16 HexDigit(UINT8 nibble) {
  return static_cast<CHAR16>(nibble < 10 ? u'0' + nibble : u'A' + (nibble - 10));
}

} // namespace

void FormatHexByteUtf16(CHAR16 buffer[3], UINT8 value) {
  buffer[0] = HexDigit(static_cast<UINT8>(value >> 4));
  buffer[1] = HexDigit(static_cast<UINT8>(value & 0x0F));
  buffer[2] = 0;
}
