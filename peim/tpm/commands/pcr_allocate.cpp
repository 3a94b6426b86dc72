// TPM2_PCR_Allocate under the platform hierarchy, and the allocation built from two bank masks.
#include "peim/support/memory.h"
#include "peim/tpm/commands/tpm_commands.h"
#include "peim/tpm/commands/tpm_wire.h"

namespace {

constexpr UINT32 kSelectionCountOffset = kSessionParametersOffset;
constexpr UINT32 kSelectionsOffset = kSelectionCountOffset + 4;
constexpr UINT32 kMaxSelections = 5;
constexpr UINT8 kMaxSizeofSelect = 3;
constexpr UINT32 kMaxCommandSize = kSelectionsOffset + kMaxSelections * (3 + kMaxSizeofSelect);
constexpr UINT32 kResponseCapacity = 160;
// After the header and parameterSize: allocationSuccess, maxPCR, sizeNeeded, sizeAvailable.
constexpr UINT32 kAllocationSuccessOffset = 14;
constexpr UINT32 kMaxPcrOffset = 15;
constexpr UINT32 kSizeNeededOffset = 19;
constexpr UINT32 kSizeAvailableOffset = 23;
constexpr UINT32 kResponseParametersEnd = 27;
// TPMI_YES_NO YES.
constexpr UINT8 kAllocationDone = 1;
static_assert(kPcrBankCount <= kMaxSelections);

} // namespace

// A selection list beyond five entries or three select bytes is refused with
// EFI_INVALID_PARAMETER before anything is sent. A success response too short to hold the four
// results is EFI_DEVICE_ERROR: they are only ever taken from bytes the TPM delivered.
// allocationSuccess is passed on, not judged: what a refused allocation means is for the caller
// to decide.
EFI_STATUS PcrAllocateCommand(const TPML_PCR_SELECTION& selection, UINT8* allocationSuccess,
                              UINT32* maxPcr, UINT32* sizeNeeded, UINT32* sizeAvailable) {
  if (selection.count > kMaxSelections) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 command[kMaxCommandSize];
  WriteSessionCommandStart(command, TPM_CC_PCR_Allocate, TPM_RH_PLATFORM);
  WriteBe32(command + kSelectionCountOffset, selection.count);

  UINT32 size = kSelectionsOffset;
  for (UINT32 i = 0; i < selection.count; ++i) {
    const TPMS_PCR_SELECTION& entry = selection.pcrSelections[i];
    if (entry.sizeofSelect > kMaxSizeofSelect) {
      return EFI_INVALID_PARAMETER;
    }
    WriteBe16(command + size, entry.hash);
    command[size + 2] = entry.sizeofSelect;
    CopyMem(command + size + 3, entry.pcrSelect, entry.sizeofSelect);
    size += 3 + entry.sizeofSelect;
  }
  WriteBe32(command + kCommandSizeOffset, size);

  UINT8 response[kResponseCapacity];
  UINT32 responseSize;
  const EFI_STATUS status =
      ExecuteBoundedCommand(size, command, response, kResponseCapacity, &responseSize);
  if (EFI_ERROR(status)) {
    return status;
  }
  if (responseSize < kResponseParametersEnd) {
    return EFI_DEVICE_ERROR;
  }
  *allocationSuccess = response[kAllocationSuccessOffset];
  *maxPcr = ReadBe32(response + kMaxPcrOffset);
  *sizeNeeded = ReadBe32(response + kSizeNeededOffset);
  *sizeAvailable = ReadBe32(response + kSizeAvailableOffset);
  return EFI_SUCCESS;
}

// Lists every bank of supported in bank-bit order (PcrBankTable's), each with all 24 PCRs when
// it is in active and none otherwise. A TPM that answers allocationSuccess NO has refused the
// allocation: EFI_DEVICE_ERROR, so that no reset is made for an allocation that will not come.
// The other three results are not looked at: an allocation takes effect only at the TPM's next
// reset, after which the bank query shows what the TPM kept.
EFI_STATUS AllocatePcrBanks(UINT32 supported, UINT32 active) {
  TPML_PCR_SELECTION selection;
  ZeroMem(&selection, sizeof(selection));
  for (const PcrBank& bank : PcrBankTable) {
    if ((supported & bank.Bit) == 0) {
      continue;
    }
    TPMS_PCR_SELECTION& entry = selection.pcrSelections[selection.count++];
    entry.hash = bank.AlgorithmId;
    entry.sizeofSelect = kMaxSizeofSelect;
    SetMem(entry.pcrSelect, sizeof(entry.pcrSelect), (active & bank.Bit) != 0 ? 0xFF : 0x00);
  }
  UINT8 allocationSuccess;
  UINT32 maxPcr;
  UINT32 sizeNeeded;
  UINT32 sizeAvailable;
  const EFI_STATUS status =
      PcrAllocateCommand(selection, &allocationSuccess, &maxPcr, &sizeNeeded, &sizeAvailable);
  if (EFI_ERROR(status)) {
    return status;
  }
  return allocationSuccess == kAllocationDone ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}
