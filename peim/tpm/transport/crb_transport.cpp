// One command and its response over the CRB interface: the TPM is brought from idle to ready (up
// to three attempts), the command is copied into the data buffer and started, the response is
// copied back out, and the TPM is sent back to idle.
#include "peim/arch/hw.h"
#include "peim/platform/config_tokens.h"
#include "peim/tpm/transport/response_header.h"
#include "peim/tpm/transport/tpm_registers.h"
#include "peim/tpm/transport/tpm_transport.h"

namespace {

// One attempt at taking the TPM from idle to ready.
bool ReachReady() {
  if (SecurityPcdGet8(kTokenCrbSkipIdle) == 0 &&
      (ReadPhys32(TPM_CRB_CTRL_STS) & kCtrlStsTpmIdle) == 0 &&
      EFI_ERROR(WaitBits32(TPM_CRB_CTRL_STS, kCtrlStsTpmIdle, 0, kCrbStateTimeoutUs))) {
    return false;
  }
  WritePhys32(TPM_CRB_CTRL_REQ, kCtrlReqCmdReady);
  if (EFI_ERROR(WaitBits32(TPM_CRB_CTRL_REQ, 0, kCtrlReqCmdReady, kCrbStateTimeoutUs))) {
    return false;
  }
  return !EFI_ERROR(WaitBits32(TPM_CRB_CTRL_STS, 0, kCtrlStsTpmIdle, kCrbStateTimeoutUs));
}

bool ReachReadyWithRetries() {
  for (UINT8 attempts = 0;;) {
    if (ReachReady()) {
      return true;
    }
    ++attempts;
    if (attempts >= kCrbAttemptLimit) {
      return false;
    }
    WritePhys32(TPM_CRB_CTRL_REQ, kCtrlReqGoIdle);
  }
}

// From START to completion, with one cancel when the TPM takes too long.
EFI_STATUS RunCommand() {
  WritePhys32(TPM_CRB_CTRL_START, kCtrlStartCommand);
  if (!EFI_ERROR(WaitBits32(TPM_CRB_CTRL_START, 0, kCtrlStartCommand, kCrbCompletionTimeoutUs))) {
    return EFI_SUCCESS;
  }
  WritePhys32(TPM_CRB_CTRL_CANCEL, kCtrlCancelRequest);
  const EFI_STATUS status =
      WaitBits32(TPM_CRB_CTRL_START, 0, kCtrlStartCommand, kCrbCancelTimeoutUs);
  WritePhys32(TPM_CRB_CTRL_CANCEL, kCtrlCancelClear);
  return EFI_ERROR(status) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

// Everything between the ready state and the closing goIdle.
EFI_STATUS Exchange(UINT32 commandSize, const UINT8* command, UINT32* responseSize,
                    UINT8* response) {
  for (UINT32 i = 0; i < commandSize; ++i) {
    WritePhys8(TPM_CRB_DATA_BUFFER + i, command[i]);
  }
  WritePhys32(TPM_CRB_CTRL_CMD_HADDR, 0);
  WritePhys32(TPM_CRB_CTRL_CMD_LADDR, TPM_CRB_DATA_BUFFER);
  WritePhys32(TPM_CRB_CTRL_CMD_SIZE, kCrbDataBufferSize);
  WritePhys32(TPM_CRB_CTRL_RSP_ADDR_LOW, TPM_CRB_DATA_BUFFER);
  WritePhys32(TPM_CRB_CTRL_RSP_ADDR_HIGH, 0);
  WritePhys32(TPM_CRB_CTRL_RSP_SIZE, kCrbDataBufferSize);
  if (EFI_ERROR(RunCommand())) {
    return EFI_DEVICE_ERROR;
  }
  for (UINT32 i = 0; i < kResponseHeaderSize; ++i) {
    response[i] = ReadPhys8(TPM_CRB_DATA_BUFFER + i);
  }
  // A response can never be longer than the data buffer that holds it: a larger responseSize is
  // refused like one above the caller's capacity, and nothing is read past the buffer's end.
  const UINT32 capacity = *responseSize < kCrbDataBufferSize ? *responseSize : kCrbDataBufferSize;
  UINT32 size = 0;
  const EFI_STATUS judgement = JudgeResponseHeader(response, capacity, &size);
  if (EFI_ERROR(judgement)) {
    return judgement;
  }
  *responseSize = size;
  for (UINT32 i = kResponseHeaderSize; i < size; ++i) {
    response[i] = ReadPhys8(TPM_CRB_DATA_BUFFER + i);
  }
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS CrbExecuteCommand(UINT32 commandSize, const UINT8* command, UINT32* responseSize,
                             UINT8* response) {
  // Refused before any register access: a command that does not fit the data buffer, and a
  // response buffer too small for the header that is stored before its size is judged.
  if (commandSize > kCrbDataBufferSize || *responseSize < kResponseHeaderSize) {
    return EFI_BUFFER_TOO_SMALL;
  }
  EFI_STATUS status = EFI_DEVICE_ERROR;
  if (ReachReadyWithRetries()) {
    status = Exchange(commandSize, command, responseSize, response);
  }
  WritePhys32(TPM_CRB_CTRL_REQ, kCtrlReqGoIdle);
  return status;
}
