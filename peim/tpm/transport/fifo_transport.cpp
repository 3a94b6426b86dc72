// One command and its response over the FIFO interface: every byte through TPM_DATA_FIFO, paced by
// burstCount, the command's life driven through TPM_STS.
#include "peim/arch/hw.h"
#include "peim/tpm/transport/response_header.h"
#include "peim/tpm/transport/stall_timer.h"
#include "peim/tpm/transport/tpm_registers.h"
#include "peim/tpm/transport/tpm_transport.h"

namespace {

// Reads response bytes [*index, end) from the FIFO, taking a fresh burstCount whenever the
// current one is used up. What is left of the burst carries over to the next call.
EFI_STATUS ReceiveBytes(UINT8* response, UINT32* index, UINT32 end, UINT16* burst) {
  while (*index < end) {
    if (*burst == 0 && EFI_ERROR(WaitBurstCount(burst))) {
      return EFI_DEVICE_ERROR;
    }
    while (*burst > 0 && *index < end) {
      response[*index] = ReadPhys8(TPM_DATA_FIFO);
      ++*index;
      --*burst;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS SendCommand(UINT32 commandSize, const UINT8* command) {
  UINT32 index = 0;
  while (index < commandSize) {
    UINT16 burst = 0;
    if (EFI_ERROR(WaitBurstCount(&burst))) {
      return EFI_DEVICE_ERROR;
    }
    while (burst > 0 && index < commandSize) {
      WritePhys8(TPM_DATA_FIFO, command[index]);
      ++index;
      --burst;
    }
  }
  return EFI_SUCCESS;
}

// From tpmGo to the response being ready, with one cancel when the TPM takes too long.
EFI_STATUS RunCommand() {
  WritePhys8(TPM_STS, kStsTpmGo);
  if (!EFI_ERROR(WaitBits8(TPM_STS, kStsValid | kStsDataAvail, 0, kResponseTimeoutUs))) {
    return EFI_SUCCESS;
  }
  WritePhys32(TPM_STS, kStsCommandCancel);
  if (EFI_ERROR(WaitBits8(TPM_STS, kStsValid | kStsDataAvail, 0, kCancelTimeoutUs))) {
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

// Everything between the ready request and the closing write of commandReady.
EFI_STATUS Exchange(UINT32 commandSize, const UINT8* command, UINT32* responseSize,
                    UINT8* response) {
  if (EFI_ERROR(SendCommand(commandSize, command))) {
    return EFI_DEVICE_ERROR;
  }
  if (EFI_ERROR(WaitBits8(TPM_STS, kStsValid, kStsExpect, kCommandTakenTimeoutUs))) {
    return EFI_BUFFER_TOO_SMALL;
  }
  if (EFI_ERROR(RunCommand())) {
    return EFI_DEVICE_ERROR;
  }
  UINT32 index = 0;
  UINT16 burst = 0;
  if (EFI_ERROR(ReceiveBytes(response, &index, kResponseHeaderSize, &burst))) {
    return EFI_DEVICE_ERROR;
  }
  UINT32 size = 0;
  const EFI_STATUS judgement = JudgeResponseHeader(response, *responseSize, &size);
  if (EFI_ERROR(judgement)) {
    return judgement;
  }
  *responseSize = size;
  return ReceiveBytes(response, &index, size, &burst);
}

} // namespace

EFI_STATUS WaitBurstCount(UINT16* burstCount) {
  if (burstCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINT32 remaining = kBurstCountTimeoutUs;;) {
    const UINT8 low = ReadPhys8(TPM_STS_BURST_LOW);
    const UINT8 high = ReadPhys8(TPM_STS_BURST_HIGH);
    *burstCount = static_cast<UINT16>(high * 256 + low);
    if (*burstCount != 0) {
      return EFI_SUCCESS;
    }
    Stall30us();
    remaining = remaining > kStallMicroseconds ? remaining - kStallMicroseconds : 0;
    if (remaining == 0) {
      return EFI_TIMEOUT;
    }
  }
}

EFI_STATUS FifoExecuteCommand(UINT32 commandSize, const UINT8* command, UINT32* responseSize,
                              UINT8* response) {
  // The header lands in the buffer before its size is judged, so a buffer must hold at least it.
  if (*responseSize < kResponseHeaderSize) {
    return EFI_BUFFER_TOO_SMALL;
  }
  WritePhys8(TPM_STS, kStsCommandReady);
  if (EFI_ERROR(WaitBits8(TPM_STS, kStsCommandReady, 0, kCommandReadyTimeoutUs))) {
    return EFI_DEVICE_ERROR;
  }
  const EFI_STATUS status = Exchange(commandSize, command, responseSize, response);
  WritePhys8(TPM_STS, kStsCommandReady);
  return status;
}
