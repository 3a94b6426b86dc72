// TPM2_GetCapability for TPM_CAP_PCRS: the TPM's PCR allocation as bank masks.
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
constexpr UINT32 kMaxSelections = 5;
constexpr UINT8 kMaxSizeofSelect = 3;

// Sends TPM2_GetCapability(TPM_CAP_PCRS) and leaves the judged answer in response;
// *capabilityDataSize is the number of capability-data bytes after moreData.
EFI_STATUS ExchangeCapability(UINT8 (&response)[kResponseCapacity], UINT32* capabilityDataSize) {
  UINT8 command[kCommandSize];
  WriteCommandHeader(command, TPM_ST_NO_SESSIONS, TPM_CC_GetCapability);
  WriteBe32(command + 10, TPM_CAP_PCRS);
  WriteBe32(command + 14, 0);
  WriteBe32(command + 18, 1);
  WriteBe32(command + kCommandSizeOffset, kCommandSize);

  UINT32 responseSize;
  const EFI_STATUS status =
      ExecuteBoundedCommand(kCommandSize, command, response, kResponseCapacity, &responseSize);
  if (EFI_ERROR(status)) {
    return status;
  }
  if (responseSize <= kCapabilityDataOffset) {
    return EFI_DEVICE_ERROR;
  }
  *capabilityDataSize = responseSize - kCapabilityDataOffset;
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS GetCapabilityCommand(UINT8* moreData, UINT8 capabilityData[1024],
                                UINT32* capabilityDataSize) {
  UINT8 response[kResponseCapacity];
  const EFI_STATUS status = ExchangeCapability(response, capabilityDataSize);
  if (EFI_ERROR(status)) {
    return status;
  }
  *moreData = response[kMoreDataOffset];
  CopyMem(capabilityData, response + kCapabilityDataOffset, *capabilityDataSize);
  return EFI_SUCCESS;
}

// A failed query knows no bank: both masks are 0 and the failure is the caller's to take. No bank
// is assumed in its place, since a boot that measured into assumed banks would leave the TPM's
// other banks unextended for later software to fill as it likes. An answer without any allocated
// bank the module knows fails too: such a TPM could record no measurement, and it is what a CRB
// answer cut short shows, whose missing bytes are read from what the data buffer held before.
//
// moreData and the capability field are not examined: the first response is taken as the whole
// allocation. The selection list is read where the answer lies, without a copy: more than five
// selections, a sizeofSelect above 3 or a list that runs past the delivered data is
// EFI_DEVICE_ERROR. The masks are set only once the whole list has been read.
EFI_STATUS QueryPcrBanks(UINT32* supported, UINT32* active) {
  *supported = 0;
  *active = 0;
  UINT8 response[kResponseCapacity];
  UINT32 dataSize;
  const EFI_STATUS status = ExchangeCapability(response, &dataSize);
  if (EFI_ERROR(status)) {
    return status;
  }
  const UINT8* data = response + kCapabilityDataOffset;
  if (dataSize < kSelectionsOffset) {
    return EFI_DEVICE_ERROR;
  }
  const UINT32 count = ReadBe32(data + kSelectionCountOffset);
  if (count > kMaxSelections) {
    return EFI_DEVICE_ERROR;
  }
  UINT32 supportedBanks = 0;
  UINT32 activeBanks = 0;
  UINT32 offset = kSelectionsOffset;
  for (UINT32 i = 0; i < count; ++i) {
    if (dataSize - offset < kSelectionHeaderSize) {
      return EFI_DEVICE_ERROR;
    }
    const TPM_ALG_ID hash = ReadBe16(data + offset);
    const UINT8 sizeofSelect = data[offset + 2];
    if (sizeofSelect > kMaxSizeofSelect) {
      return EFI_DEVICE_ERROR;
    }
    offset += kSelectionHeaderSize;
    if (dataSize - offset < sizeofSelect) {
      return EFI_DEVICE_ERROR;
    }
    const UINT32 bank = BankMaskFromAlgorithm(hash);
    supportedBanks |= bank;
    if (!IsZeroBuffer(data + offset, sizeofSelect)) {
      activeBanks |= bank;
    }
    offset += sizeofSelect;
  }
  if (activeBanks == 0) {
    return EFI_DEVICE_ERROR;
  }
  *supported = supportedBanks;
  *active = activeBanks;
  return EFI_SUCCESS;
}
