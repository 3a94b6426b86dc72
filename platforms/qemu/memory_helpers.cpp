// The memory functions the compiler may call in freestanding code. Under QEMU's TCG every turn of a
// loop costs far more than the stores in it, so the bulk of a fill or copy goes eight words a
// turn.

#include "platforms/qemu/memory_helpers.h"

#include <stdint.h>

namespace {

using Word = uint32_t __attribute__((may_alias));
using UnalignedWord = uint32_t __attribute__((may_alias, aligned(1)));
constexpr size_t WordsPerTurn = 8;
constexpr size_t BytesPerTurn = WordsPerTurn * sizeof(Word);

bool WordAligned(const void* pointer) {
  return (reinterpret_cast<uintptr_t>(pointer) & (sizeof(Word) - 1)) == 0;
}

} // namespace

extern "C" {

void* memcpy(void* destination, const void* source, size_t length) {
  auto* to = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
  while (length > 0 && !WordAligned(to)) {
    *to++ = *from++;
    --length;
  }
  // The source's words may be unaligned: IA-32 reads them all the same.
  auto* toWords = reinterpret_cast<Word*>(to);
  const auto* fromWords = reinterpret_cast<const UnalignedWord*>(from);
  for (; length >= BytesPerTurn; length -= BytesPerTurn) {
    toWords[0] = fromWords[0];
    toWords[1] = fromWords[1];
    toWords[2] = fromWords[2];
    toWords[3] = fromWords[3];
    toWords[4] = fromWords[4];
    toWords[5] = fromWords[5];
    toWords[6] = fromWords[6];
    toWords[7] = fromWords[7];
    toWords += WordsPerTurn;
    fromWords += WordsPerTurn;
  }
  to = reinterpret_cast<uint8_t*>(toWords);
  from = reinterpret_cast<const uint8_t*>(fromWords);
  for (; length > 0; --length) {
    *to++ = *from++;
  }
  return destination;
}

void* memmove(void* destination, const void* source, size_t length) {
  auto* to = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
  if (to < from) {
    for (size_t i = 0; i < length; ++i) {
      to[i] = from[i];
    }
  } else {
    for (size_t i = length; i > 0; --i) {
      to[i - 1] = from[i - 1];
    }
  }
  return destination;
}

void* memset(void* destination, int value, size_t length) {
  auto* to = static_cast<uint8_t*>(destination);
  const auto byte = static_cast<uint8_t>(value);
  while (length > 0 && !WordAligned(to)) {
    *to++ = byte;
    --length;
  }
  const Word word = byte * 0x01010101u;
  auto* words = reinterpret_cast<Word*>(to);
  for (; length >= BytesPerTurn; length -= BytesPerTurn) {
    words[0] = word;
    words[1] = word;
    words[2] = word;
    words[3] = word;
    words[4] = word;
    words[5] = word;
    words[6] = word;
    words[7] = word;
    words += WordsPerTurn;
  }
  to = reinterpret_cast<uint8_t*>(words);
  for (; length > 0; --length) {
    *to++ = byte;
  }
  return destination;
}

int memcmp(const void* left, const void* right, size_t length) {
  const auto* a = static_cast<const uint8_t*>(left);
  const auto* b = static_cast<const uint8_t*>(right);
  for (size_t i = 0; i < length; ++i) {
    if (a[i] != b[i]) {
      return a[i] < b[i] ? -1 : 1;
    }
  }
  return 0;
}

} // extern "C"
