// Constants of the TPM 2.0 wire format the commands share: tags, command codes, the 10-byte
// command and response headers.
#pragma once

#include "peim/base/efi_types.h"
#include "peim/support/big_endian.h"

inline constexpr UINT16 TPM_ST_NO_SESSIONS = 0x8001;
inline constexpr UINT16 TPM_ST_SESSIONS = 0x8002;

inline constexpr UINT32 TPM_CC_PCR_Allocate = 0x0000012B;
inline constexpr UINT32 TPM_CC_SelfTest = 0x00000143;
inline constexpr UINT32 TPM_CC_Startup = 0x00000144;
inline constexpr UINT32 TPM_CC_GetCapability = 0x0000017A;
inline constexpr UINT32 TPM_CC_PCR_Extend = 0x00000182;

inline constexpr UINT32 TPM_RC_SUCCESS = 0x000;
inline constexpr UINT32 TPM_RC_INITIALIZE = 0x100;
// The TPM 1.2 code for a TPM that has failed, which a TPM emulation whose back end has gone
// answers to every command under the TPM 1.2 tag.
inline constexpr UINT32 TPM_FAIL = 0x009;

inline constexpr UINT32 TPM_RH_PLATFORM = 0x4000000C;
inline constexpr UINT32 TPM_CAP_PCRS = 5;

inline constexpr UINT32 kTpmHeaderSize = 10;
inline constexpr UINT32 kCommandSizeOffset = 2;
inline constexpr UINT32 kCommandCodeOffset = 6;
inline constexpr UINT32 kResponseSizeOffset = 2;
inline constexpr UINT32 kResponseCodeOffset = 6;
// Handle, authorizationSize and the empty password session of a command with sessions.
inline constexpr UINT32 kAuthorizationSizeOffset = 14;
inline constexpr UINT32 kAuthorizationOffset = 18;
inline constexpr UINT32 kEmptyPasswordAuthSize = 9;
inline constexpr UINT32 kSessionParametersOffset = kAuthorizationOffset + kEmptyPasswordAuthSize;

// Writes tag and commandCode; commandSize is written once the command is complete.
inline void WriteCommandHeader(UINT8* command, UINT16 tag, UINT32 commandCode) {
  WriteBe16(command, tag);
  WriteBe32(command + kCommandSizeOffset, 0);
  WriteBe32(command + kCommandCodeOffset, commandCode);
}

inline UINT32 ResponseSizeField(const UINT8* response) {
  return ReadBe32(response + kResponseSizeOffset);
}

inline UINT32 ResponseCode(const UINT8* response) {
  return ReadBe32(response + kResponseCodeOffset);
}

// Header, handle and empty-password authorization of a command with sessions; its parameters
// follow at kSessionParametersOffset.
void WriteSessionCommandStart(UINT8* command, UINT32 commandCode, UINT32 handle);

// The exchange's status as every command but TPM2_Startup answers it. Once a command has been
// sent the TPM may have executed it: an extend may have changed its PCR. So whatever then spoils
// the answer (a tag of neither TPM 2.0 kind, the TPM 1.2 tag included; an answer larger than the
// buffer; a TPM that still expects command bytes; no completion) is EFI_DEVICE_ERROR, the one
// status that makes the TPM count as failed. EFI_NOT_FOUND, no interface to send over, passes:
// nothing was sent. The exchange's refusals before sending (a buffer below the header, a command
// larger than the CRB buffer) never meet a command of the module, whose buffers are fixed.
EFI_STATUS JudgeExchange(EFI_STATUS exchangeStatus);

// Sends a command whose response buffer holds capacity bytes and judges the answer in the order
// every such command uses: the exchange (JudgeExchange), a response larger than the buffer, then
// the response code. EFI_SUCCESS when all hold and the code is TPM_RC_SUCCESS; otherwise
// EFI_DEVICE_ERROR, or EFI_NOT_FOUND without an interface. *responseSize receives the size the
// exchange answered.
EFI_STATUS ExecuteBoundedCommand(UINT32 commandSize, const UINT8* command, UINT8* response,
                                 UINT32 capacity, UINT32* responseSize);
