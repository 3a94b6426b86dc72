#include "formats/bytes.h"

namespace formats {

uint8_t Sum8(Bytes bytes) {
  uint8_t sum = 0;
  for (size_t i = 0; i < bytes.Size; ++i) {
    sum = static_cast<uint8_t>(sum + bytes.Data[i]);
  }
  return sum;
}

uint16_t Sum16(Bytes bytes) {
  uint16_t sum = 0;
  for (size_t i = 0; i + 1 < bytes.Size; i += 2) {
    sum = static_cast<uint16_t>(sum + (bytes.Data[i] | (bytes.Data[i + 1] << 8)));
  }
  return sum;
}

size_t FirstByteNot(Bytes bytes, uint8_t value) {
  size_t i = 0;
  while (i < bytes.Size && bytes.Data[i] == value) {
    ++i;
  }
  return i;
}

bool AllBytesAre(Bytes bytes, uint8_t value) {
  return FirstByteNot(bytes, value) == bytes.Size;
}

} // namespace formats
