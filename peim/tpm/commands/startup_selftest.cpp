// TPM2_Startup and TPM2_SelfTest, the two commands of the TPM start-up sequence.
#include "peim/tpm/commands/tpm_commands.h"
#include "peim/tpm/commands/tpm_wire.h"

EFI_STATUS StartupCommand(UINT16 startupType) {
  constexpr UINT32 kCommandSize = 12;
  UINT8 command[kCommandSize];
  WriteCommandHeader(command, TPM_ST_NO_SESSIONS, TPM_CC_Startup);
  WriteBe16(command + kTpmHeaderSize, startupType);
  WriteBe32(command + kCommandSizeOffset, kCommandSize);

  UINT8 response[kTpmHeaderSize];
  UINT32 responseSize = sizeof(response);
  const EFI_STATUS status = ExecuteTpmCommand(kCommandSize, command, &responseSize, response);
  // The TPM 1.2 tag tells a TPM 1.2, unless its code says the TPM has failed: the exchange stores
  // the header before it judges the tag.
  if (status == EFI_UNSUPPORTED) {
    return ResponseCode(response) == TPM_FAIL ? EFI_DEVICE_ERROR : EFI_UNSUPPORTED;
  }
  if (EFI_ERROR(status)) {
    return status;
  }
  // TPM_RC_INITIALIZE: the TPM has been started already, which is what was asked for.
  UINT32 code = ResponseCode(response);
  return code == TPM_RC_SUCCESS || code == TPM_RC_INITIALIZE ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

// fullTest NO: the TPM tests only what it has not tested yet. The response code is not judged:
// such a TPM may answer that its tests are still running, and one whose tests fail refuses the
// commands that follow, whose answers are judged.
EFI_STATUS SelfTestCommand() {
  constexpr UINT32 kCommandSize = 11;
  UINT8 command[kCommandSize];
  WriteCommandHeader(command, TPM_ST_NO_SESSIONS, TPM_CC_SelfTest);
  command[kTpmHeaderSize] = 0;
  WriteBe32(command + kCommandSizeOffset, kCommandSize);

  UINT8 response[kTpmHeaderSize];
  UINT32 responseSize = sizeof(response);
  return JudgeExchange(ExecuteTpmCommand(kCommandSize, command, &responseSize, response));
}
