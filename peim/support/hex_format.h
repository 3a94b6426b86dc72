// The one formatted conversion the module needs: a byte as two uppercase hexadecimal UTF-16
// digits with a leading zero (the "%02X" of a UTF-16 print routine).
#pragma once

#include "peim/base/efi_types.h"

// Writes the two digits and a terminating NUL into buffer[0..2].
void FormatHexByteUtf16(CHAR16 buffer[3], UINT8 value);
