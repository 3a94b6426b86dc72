// Fields of the 10-byte response header both exchanges judge: tag and responseSize, big-endian.
#pragma once

#include "core/platform/efi_types.h"

inline UINT16 HeaderTag(const UINT8* header) {
  return static_cast<UINT16>((header[0] << 8) | header[1]);
}

inline UINT32 HeaderResponseSize(const UINT8* header) {
  return (static_cast<UINT32>(header[2]) << 24) | (static_cast<UINT32>(header[3]) << 16) |
         (static_cast<UINT32>(header[4]) << 8) | header[5];
}
