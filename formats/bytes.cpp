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
  // Eight bytes a turn while they all match: a volume's free space is most of it, and under QEMU's
  // TCG the ROM pays far more for each turn of a loop than for its loads.
  const uint64_t pattern = value * uint64_t{0x0101010101010101};
  size_t i = 0;
  for (; i + sizeof(pattern) <= bytes.Size; i += sizeof(pattern)) {
    uint64_t chunk;
    __builtin_memcpy(&chunk, bytes.Data + i, sizeof(chunk));
    if (chunk != pattern) {
      break;
    }
  }
  while (i < bytes.Size && bytes.Data[i] == value) {
    ++i;
  }
  return i;
}

bool AllBytesAre(Bytes bytes, uint8_t value) {
  return FirstByteNot(bytes, value) == bytes.Size;
}

} // namespace formats
