// Big-endian fields of the TPM wire format, read and written byte by byte (no alignment needed).
#pragma once

#include "peim/base/efi_types.h"

inline void WriteBe16(UINT8* destination, UINT16 value) {
  destination[0] = static_cast<UINT8>(value >> 8);
  destination[1] = static_cast<UINT8>(value);
}

inline void WriteBe32(UINT8* destination, UINT32 value) {
  WriteBe16(destination, static_cast<UINT16>(value >> 16));
  WriteBe16(destination + 2, static_cast<UINT16>(value));
}

inline UINT16 ReadBe16(const UINT8* source) {
  return static_cast<UINT16>((static_cast<UINT16>(source[0]) << 8) | source[1]);
}

inline UINT32 ReadBe32(const UINT8* source) {
  return (static_cast<UINT32>(ReadBe16(source)) << 16) | ReadBe16(source + 2);
}
