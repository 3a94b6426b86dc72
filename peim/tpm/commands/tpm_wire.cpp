/*
 * Frames commands that carry a session and reduces an exchange's outcome to the statuses callers
 * act on: ExecuteBoundedCommand sends a failed exchange through JudgeExchange and judges a
 * delivered response itself.
 */
#include "peim/tpm/commands/tpm_wire.h"

#include "peim/tpm/commands/tpm_commands.h"

void WriteSessionCommandStart(UINT8* command, UINT32 commandCode, UINT32 handle) {
  WriteCommandHeader(command, TPM_ST_SESSIONS, commandCode);
  WriteBe32(command + kTpmHeaderSize, handle);
  // The return value of WriteEmptyPasswordAuth becomes the size field at offset 14, directly
  // before the bytes it writes at 18.
  WriteBe32(command + kAuthorizationSizeOffset,
            WriteEmptyPasswordAuth(command + kAuthorizationOffset));
}

EFI_STATUS JudgeExchange(EFI_STATUS exchangeStatus) {
  if (!EFI_ERROR(exchangeStatus) || exchangeStatus == EFI_NOT_FOUND) {
    return exchangeStatus;
  }
  return EFI_DEVICE_ERROR;
}

EFI_STATUS ExecuteBoundedCommand(UINT32 commandSize, const UINT8* command, UINT8* response,
                                 UINT32 capacity, UINT32* responseSize) {
  *responseSize = capacity;
  // *responseSize goes in as the capacity and comes back as the response's size.
  const EFI_STATUS exchangeStatus = ExecuteTpmCommand(commandSize, command, responseSize, response);
  if (EFI_ERROR(exchangeStatus)) {
    return JudgeExchange(exchangeStatus);
  }
  if (*responseSize > capacity || ResponseSizeField(response) > capacity) {
    return EFI_DEVICE_ERROR;
  }
  return ResponseCode(response) == TPM_RC_SUCCESS ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}
