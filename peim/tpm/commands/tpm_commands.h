// The TPM 2.0 commands the module sends, with their big-endian framing and routing.
#pragma once

#include "peim/base/efi_types.h"
#include "peim/tpm/commands/digest_list.h"

inline constexpr UINT16 TPM_SU_CLEAR = 0x0000;
inline constexpr UINT16 TPM_SU_STATE = 0x0001;

#pragma pack(push, 1)
struct TPMS_PCR_SELECTION {
  TPM_ALG_ID hash;
  UINT8 sizeofSelect;
  UINT8 pcrSelect[3];
};

struct TPML_PCR_SELECTION {
  UINT32 count;
  TPMS_PCR_SELECTION pcrSelections[5];
};
#pragma pack(pop)
static_assert(sizeof(TPML_PCR_SELECTION) == 34);

// Routes a command to the FIFO or CRB exchange by TpmInterfaceType; EFI_NOT_FOUND without one.
EFI_STATUS ExecuteTpmCommand(UINT32 commandSize, const UINT8* command, UINT32* responseSize,
                             UINT8* response);
// The exchange's statuses pass unchanged but for the TPM 1.2 tag: EFI_UNSUPPORTED (a TPM 1.2)
// unless its code is TPM_FAIL, a failed TPM, which is EFI_DEVICE_ERROR.
EFI_STATUS StartupCommand(UINT16 startupType);
// This and every command below answer a failed exchange as JudgeExchange (tpm_wire.h) does:
// EFI_DEVICE_ERROR once the command was sent, EFI_NOT_FOUND without an interface.
EFI_STATUS SelfTestCommand();
UINT32 WriteEmptyPasswordAuth(UINT8* destination);

// A list whose count is above 5 is refused with EFI_INVALID_PARAMETER before anything is sent;
// an entry of an algorithm without a digest size gives EFI_DEVICE_ERROR, also unsent.
EFI_STATUS PcrExtendCommand(UINT32 pcrIndex, const TPML_DIGEST_VALUES& digests);
// capabilityDataSize receives the number of capability-data bytes the TPM delivered.
EFI_STATUS GetCapabilityCommand(UINT8* moreData, UINT8 capabilityData[1024],
                                UINT32* capabilityDataSize);
// On failure both masks are 0 (no bank known) and the failure's status is returned. An answer in
// which no bank the module knows is allocated is EFI_DEVICE_ERROR.
EFI_STATUS QueryPcrBanks(UINT32* supported, UINT32* active);
// More than 5 entries or a sizeofSelect above 3: EFI_INVALID_PARAMETER, nothing sent. A success
// response too short for the four results: EFI_DEVICE_ERROR.
EFI_STATUS PcrAllocateCommand(const TPML_PCR_SELECTION& selection, UINT8* allocationSuccess,
                              UINT32* maxPcr, UINT32* sizeNeeded, UINT32* sizeAvailable);
EFI_STATUS AllocatePcrBanks(UINT32 supported, UINT32 active);
