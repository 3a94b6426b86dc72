// Big-endian fields of the TPM wire format: the value's bytes reversed on the module's
// little-endian targets, copied as one unaligned access, which needs no alignment of the field.
#pragma once

#include "peim/base/efi_types.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

inline void WriteBe16(UINT8* destination, UINT16 value) {
  const UINT16 swapped = __builtin_bswap16(value);
  __builtin_memcpy(destination, &swapped, sizeof(swapped));
}

inline void WriteBe32(UINT8* destination, UINT32 value) {
  const UINT32 swapped = __builtin_bswap32(value);
  __builtin_memcpy(destination, &swapped, sizeof(swapped));
}

inline UINT16 ReadBe16(const UINT8* source) {
  UINT16 value;
  __builtin_memcpy(&value, source, sizeof(value));
  return __builtin_bswap16(value);
}

inline UINT32 ReadBe32(const UINT8* source) {
  UINT32 value;
  __builtin_memcpy(&value, source, sizeof(value));
  return __builtin_bswap32(value);
}
