// Little-endian fields of firmware structures and log records. Every target of the module is
// little-endian, so a field is the value's own bytes: copied as one unaligned access, which needs
// no alignment of the field.
#pragma once

#include "peim/base/efi_types.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

inline void WriteLe32(UINT8* destination, UINT32 value) {
  __builtin_memcpy(destination, &value, sizeof(value));
}

inline UINT32 ReadLe32(const UINT8* source) {
  UINT32 value;
  __builtin_memcpy(&value, source, sizeof(value));
  return value;
}
