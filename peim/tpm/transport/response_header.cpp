/*
 * Judges the tag before the size, so a TPM 1.2 answer gives EFI_UNSUPPORTED whatever its size
 * field holds; *size is written only on success.
 */
#include "peim/tpm/transport/response_header.h"

#include "peim/support/big_endian.h"
#include "peim/tpm/transport/tpm_registers.h"

EFI_STATUS JudgeResponseHeader(const UINT8* header, UINT32 capacity, UINT32* size) {
  const UINT16 tag = ReadBe16(header);
  if (tag == kTpm12ResponseTag) {
    return EFI_UNSUPPORTED;
  }
  if (tag != kTpm2NoSessionsTag && tag != kTpm2SessionsTag) {
    return EFI_DEVICE_ERROR;
  }
  const UINT32 field = ReadBe32(header + 2);
  if (field < kResponseHeaderSize) {
    return EFI_DEVICE_ERROR;
  }
  // A response that exactly fills the buffer passes.
  if (capacity < field) {
    return EFI_BUFFER_TOO_SMALL;
  }
  *size = field;
  return EFI_SUCCESS;
}
