#pragma once

// The platform's only output: QEMU's debug console (isa-debugcon at port 0x402), or the console
// log in RAM (console_log.h) once the platform chose it, with the port taking what the log has no
// room for.

#include <stddef.h>
#include <stdint.h>

namespace qemu::console {

// Writes the console's text into the console log from here on: a new log at power-on, the log
// of the earlier starts otherwise.
void UseLog(bool powerOn);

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
