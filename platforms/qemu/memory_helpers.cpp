// The memory functions the compiler may call in freestanding code.

#include "platforms/qemu/memory_helpers.h"

#include <stdint.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t length) {
  auto* to = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
  for (size_t i = 0; i < length; ++i) {
    to[i] = from[i];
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
  for (size_t i = 0; i < length; ++i) {
    to[i] = static_cast<uint8_t>(value);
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
