#pragma once

// QEMU's debug console (isa-debugcon at port 0x402): the platform's only output.

#include <stddef.h>
#include <stdint.h>

namespace qemu::console {

void Text(const char* text);
void Char(char c);
// Lowercase hexadecimal without prefix or leading zeros ("0" for zero).
void Hex(uint64_t value);
void Dec(uint32_t value);
// Two lowercase digits per byte, no separators.
void HexBytes(const void* bytes, size_t length);
// A GUID in its registry form.
void Guid(const void* guid);

} // namespace qemu::console
