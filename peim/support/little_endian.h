// Little-endian fields of firmware structures and log records, read and written byte by byte (no
// alignment needed); the compiler joins the bytes into one access where the target allows it.
#pragma once

#include "peim/base/efi_types.h"

inline void WriteLe32(UINT8* destination, UINT32 value) {
  for (UINT32 i = 0; i < 4; ++i) {
    destination[i] = static_cast<UINT8>(value >> (8 * i));
  }
}

inline UINT32 ReadLe32(const UINT8* source) {
  return static_cast<UINT32>(source[0]) | static_cast<UINT32>(source[1]) << 8 |
         static_cast<UINT32>(source[2]) << 16 | static_cast<UINT32>(source[3]) << 24;
}
