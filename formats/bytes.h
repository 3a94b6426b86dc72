#pragma once

// The bytes a reader is given, and the little-endian, unaligned access to the pi/ structures in
// them. Every part of an input a reader hands on (a file of a volume, a section of a file) is a
// slice that remembers where it starts in the outermost input, so that every offset a reader
// reports counts from the first byte the caller gave.

#include <stddef.h>
#include <stdint.h>

namespace formats {

struct Bytes {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  size_t Origin = 0; // the offset of Data[0] in the outermost input

  // Whether [offset, offset + length) lies within these bytes.
  constexpr bool Holds(size_t offset, size_t length) const {
    return offset <= Size && length <= Size - offset;
  }
  // The bytes [offset, offset + length), which the caller has checked these bytes hold.
  constexpr Bytes Slice(size_t offset, size_t length) const {
    return {Data + offset, length, Origin + offset};
  }
  // The offset in the outermost input of the byte at offset.
  constexpr size_t At(size_t offset) const { return Origin + offset; }
};

// A T copied from at, which may be unaligned.
template <typename T> T Load(const uint8_t* at) {
  T value;
  __builtin_memcpy(&value, at, sizeof(T));
  return value;
}

// Copies the T at offset into value when the bytes hold it.
template <typename T> bool ReadAt(Bytes bytes, size_t offset, T& value) {
  if (!bytes.Holds(offset, sizeof(T))) {
    return false;
  }
  value = Load<T>(bytes.Data + offset);
  return true;
}

// The 24-bit little-endian sizes of FFS file and section headers.
constexpr uint32_t Size24(const uint8_t (&size)[3]) {
  return size[0] | (uint32_t{size[1]} << 8) | (uint32_t{size[2]} << 16);
}

// alignment is a power of two.
constexpr uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

uint8_t Sum8(Bytes bytes);
// Of little-endian 16-bit words; an odd last byte is not counted.
uint16_t Sum16(Bytes bytes);
// Whether every byte is value.
bool AllBytesAre(Bytes bytes, uint8_t value);
// The offset of the first byte that is not value, or bytes.Size.
size_t FirstByteNot(Bytes bytes, uint8_t value);

} // namespace formats
