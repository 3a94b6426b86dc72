#include "peim/measurement/measurement.h"

#include "peim/hash/hash_registry.h"
#include "peim/platform/pei_access.h"
#include "peim/support/memory.h"
#include "peim/tpm/commands/tpm_commands.h"

const MEASUREMENT_PPI MeasurementInterface = {HashLogExtendEvent};

namespace {

// A caller's ready digest list is outside input: it must stay within the list's five entries and
// name only algorithms the module can extend and log, and its records must fit their HOBs.
bool IsUsableDigestList(const TPML_DIGEST_VALUES& digests, UINT32 eventSize) {
  if (digests.count > kDigestListCapacity) {
    return false;
  }
  for (UINT32 i = 0; i < digests.count; ++i) {
    if (AlgorithmDigestSize(digests.digests[i].hashAlg) == 0) {
      return false;
    }
  }
  return EventRecordsFit(PackedDigestListSize(digests), eventSize);
}

} // namespace

// Every request is checked before anything is hashed, extended or logged.
EFI_STATUS EFIAPI HashLogExtendEvent(const MEASUREMENT_PPI*, UINT64 Flags, const void* Data,
                                     UINT32 DataLength, TCG_PCR_EVENT_HDR* EventHeader,
                                     const UINT8* EventData) {
  if (FindGuidHob(TpmFailureHobGuid) != nullptr) {
    return EFI_DEVICE_ERROR;
  }
  if (EventHeader == nullptr || (EventData == nullptr && EventHeader->EventSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  TPML_DIGEST_VALUES digests;
  EFI_STATUS status = EFI_SUCCESS;
  if ((Flags & (DIGESTS_GIVEN_EXTEND | DIGESTS_GIVEN_LOG_ONLY)) != 0) {
    if (Data == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    CopyMem(&digests, Data, sizeof(digests));
    if (!IsUsableDigestList(digests, EventHeader->EventSize)) {
      return EFI_INVALID_PARAMETER;
    }
    if ((Flags & DIGESTS_GIVEN_EXTEND) != 0) {
      status = PcrExtendCommand(EventHeader->PCRIndex, digests);
    }
  } else {
    // The digests are not known before hashing: the records are sized for the largest list.
    if ((Data == nullptr && DataLength != 0) ||
        !EventRecordsFit(kMaxPackedDigestListSize, EventHeader->EventSize)) {
      return EFI_INVALID_PARAMETER;
    }
    status = BankHashAndExtend(EventHeader->PCRIndex, Data, DataLength, &digests);
  }
  if (!EFI_ERROR(status)) {
    status = LogEventRecords(digests, EventHeader, EventData);
  }
  if (status == EFI_DEVICE_ERROR) {
    MarkTpmFailed();
  }
  return status;
}

void MarkTpmFailed() {
  AddGuidHob(TpmFailureHobGuid, 0);
  ReportTpmError();
}
