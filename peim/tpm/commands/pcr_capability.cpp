// TPM2_GetCapability for TPM_CAP_PCRS: the TPM's PCR allocation as a selection list and as bank
// masks.
#include "peim/support/memory.h"
#include "peim/tpm/commands/tpm_commands.h"
#include "peim/tpm/commands/tpm_wire.h"

namespace {

constexpr UINT32 kCommandSize = 22;
constexpr UINT32 kCapabilityDataCapacity = 1024;
constexpr UINT32 kMoreDataOffset = kTpmHeaderSize;
constexpr UINT32 kCapabilityDataOffset = kMoreDataOffset + 1;
constexpr UINT32 kResponseCapacity = kCapabilityDataOffset + kCapabilityDataCapacity;
// Within the capability data: the capability, then the count, then the selections.
constexpr UINT32 kSelectionCountOffset = 4;
constexpr UINT32 kSelectionsOffset = 8;
constexpr UINT32 kSelectionHeaderSize = 3;
constexpr UINT8 kMaxSizeofSelect = 3;

} // namespace

EFI_STATUS GetCapabilityCommand(UINT8* moreData, UINT8 capabilityData[1024],
                                UINT32* capabilityDataSize) {
  UINT8 command[kCommandSize];
  WriteCommandHeader(command, TPM_ST_NO_SESSIONS, TPM_CC_GetCapability);
  WriteBe32(command + 10, TPM_CAP_PCRS);
  WriteBe32(command + 14, 0);
  WriteBe32(command + 18, 1);
  WriteBe32(command + kCommandSizeOffset, kCommandSize);

  UINT8 response[kResponseCapacity];
  UINT32 responseSize = sizeof(response);
  const EFI_STATUS status =
      JudgeBoundedResponse(ExecuteTpmCommand(kCommandSize, command, &responseSize, response),
                           responseSize, response, kResponseCapacity);
  if (EFI_ERROR(status)) {
    return status;
  }
  if (responseSize <= kCapabilityDataOffset) {
    return EFI_DEVICE_ERROR;
  }
  *moreData = response[kMoreDataOffset];
  *capabilityDataSize = responseSize - kCapabilityDataOffset;
  CopyMem(capabilityData, response + kCapabilityDataOffset, *capabilityDataSize);
  return EFI_SUCCESS;
}

// moreData and the capability field are not examined: the first response is taken as the whole
// allocation. A list that runs past the delivered data is refused with EFI_DEVICE_ERROR.
EFI_STATUS ReadPcrSelection(TPML_PCR_SELECTION* selection) {
  UINT8 moreData;
  UINT8 data[kCapabilityDataCapacity];
  UINT32 dataSize;
  EFI_STATUS status = GetCapabilityCommand(&moreData, data, &dataSize);
  if (EFI_ERROR(status)) {
    return status;
  }
  if (dataSize < kSelectionsOffset) {
    return EFI_DEVICE_ERROR;
  }
  selection->count = ReadBe32(data + kSelectionCountOffset);
  if (selection->count > sizeof(selection->pcrSelections) / sizeof(selection->pcrSelections[0])) {
    return EFI_DEVICE_ERROR;
  }
  UINT32 offset = kSelectionsOffset;
  for (UINT32 i = 0; i < selection->count; ++i) {
    if (dataSize - offset < kSelectionHeaderSize) {
      return EFI_DEVICE_ERROR;
    }
    TPMS_PCR_SELECTION& entry = selection->pcrSelections[i];
    entry.hash = ReadBe16(data + offset);
    entry.sizeofSelect = data[offset + 2];
    if (entry.sizeofSelect > kMaxSizeofSelect) {
      return EFI_DEVICE_ERROR;
    }
    offset += kSelectionHeaderSize;
    if (dataSize - offset < entry.sizeofSelect) {
      return EFI_DEVICE_ERROR;
    }
    CopyMem(entry.pcrSelect, data + offset, entry.sizeofSelect);
    offset += entry.sizeofSelect;
  }
  return EFI_SUCCESS;
}

// A failed query knows no bank: both masks are 0 and the failure is the caller's to take. No bank
// is assumed in its place, since a boot that measured into assumed banks would leave the TPM's
// other banks unextended for later software to fill as it likes. An answer without any allocated
// bank the module knows fails too: such a TPM could record no measurement, and it is what a CRB
// answer cut short shows, whose missing bytes are read from what the data buffer held before.
EFI_STATUS QueryPcrBanks(UINT32* supported, UINT32* active) {
  *supported = 0;
  *active = 0;
  TPML_PCR_SELECTION selection;
  ZeroMem(&selection, sizeof(selection));
  const EFI_STATUS status = ReadPcrSelection(&selection);
  if (EFI_ERROR(status)) {
    return status;
  }
  for (UINT32 i = 0; i < selection.count; ++i) {
    const TPMS_PCR_SELECTION& entry = selection.pcrSelections[i];
    UINT32 bank = BankMaskFromAlgorithm(entry.hash);
    if (bank == 0) {
      continue;
    }
    *supported |= bank;
    if (!IsZeroBuffer(entry.pcrSelect, entry.sizeofSelect)) {
      *active |= bank;
    }
  }
  if (*active == 0) {
    *supported = 0;
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}
