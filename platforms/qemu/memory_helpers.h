#pragma once

// The memory functions of memory_helpers.cpp (the ROM has no C library), and the placement new
// that builds an object in storage the caller gives (the ROM has no C++ library either). A hosted
// build of the ROM's sources, for the host tests, takes the libraries'.

#if __STDC_HOSTED__
#include <new>
#include <string.h>
#else
#include <stddef.h>

extern "C" {
void* memcpy(void* destination, const void* source, size_t length);
void* memmove(void* destination, const void* source, size_t length);
void* memset(void* destination, int value, size_t length);
int memcmp(const void* left, const void* right, size_t length);
}

inline void* operator new(size_t, void* storage) noexcept {
  return storage;
}
#endif
