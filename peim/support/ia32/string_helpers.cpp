// The memory functions the compiler may call on its own (structure copies and clears); the image
// links no C library, so they are supplied here.
#include "peim/support/memory.h"

extern "C" {

void* memcpy(void* destination, const void* source, size_t length) {
  CopyMem(destination, source, length);
  return destination;
}

void* memmove(void* destination, const void* source, size_t length) {
  CopyMem(destination, source, length);
  return destination;
}

void* memset(void* buffer, int value, size_t length) {
  SetMem(buffer, length, static_cast<UINT8>(value));
  return buffer;
}

int memcmp(const void* a, const void* b, size_t length) {
  return static_cast<int>(CompareMem(a, b, length));
}

} // extern "C"
