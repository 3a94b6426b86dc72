// The judgement both exchanges make of a response header before reading further: whether it is a
// TPM 2.0 answer at all, and whether it fits the caller's buffer.
#pragma once

#include "peim/base/efi_types.h"

// header holds the 10 header bytes; capacity is what the response buffer can take.
// EFI_UNSUPPORTED: the TPM 1.2 tag TPM_ST_RSP_COMMAND.
// EFI_DEVICE_ERROR: a tag other than TPM_ST_NO_SESSIONS or TPM_ST_SESSIONS, or a responseSize below
// the header: no TPM 2.0 answers so, and taking it for one would report a command that never ran.
// EFI_BUFFER_TOO_SMALL: a responseSize above capacity.
// EFI_SUCCESS: *size holds the responseSize field.
EFI_STATUS JudgeResponseHeader(const UINT8* header, UINT32 capacity, UINT32* size);
