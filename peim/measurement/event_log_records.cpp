#include "peim/measurement/measurement.h"

#include "peim/platform/config_tokens.h"
#include "peim/platform/pei_access.h"
#include "peim/support/memory.h"

namespace {

constexpr UINT32 kEventLogFormatSha1 = 1;  // TCG_PCR_EVENT
constexpr UINT32 kEventLogFormatAgile = 2; // TCG_PCR_EVENT2

struct EventLogFormat {
  const EFI_GUID* HobGuid;
  UINT32 Format;
};

// Walked in this order: the SHA-1 record of an event always precedes its crypto-agile record.
constexpr EventLogFormat EventLogFormatTable[] = {
    {&EventLogSha1HobGuid, kEventLogFormatSha1},
    {&EventLogAgileHobGuid, kEventLogFormatAgile},
};

constexpr UINT32 kSha1RecordHeaderSize = sizeof(TCG_PCR_EVENT_HDR);
// PCRIndex, EventType and EventSize around the packed digests.
constexpr UINT32 kAgileRecordFixedSize = 12;

EFI_STATUS WriteSha1Record(const EFI_GUID& hobGuid, const TPML_DIGEST_VALUES& digests,
                           TCG_PCR_EVENT_HDR* header, const UINT8* eventData) {
  if (FetchSha1Digest(digests, header->Digest) == EFI_NOT_FOUND) {
    return EFI_SUCCESS;
  }
  auto* record =
      static_cast<UINT8*>(AddGuidHob(hobGuid, kSha1RecordHeaderSize + header->EventSize));
  if (record == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(record, header, kSha1RecordHeaderSize);
  CopyMem(record + kSha1RecordHeaderSize, eventData, header->EventSize);
  return EFI_SUCCESS;
}

EFI_STATUS WriteAgileRecord(const EFI_GUID& hobGuid, const TPML_DIGEST_VALUES& digests,
                            const TCG_PCR_EVENT_HDR* header, const UINT8* eventData) {
  const UINT32 hobSize = kAgileRecordFixedSize + header->EventSize + PackedDigestListSize(digests);
  auto* record = static_cast<UINT8*>(AddGuidHob(hobGuid, hobSize));
  if (record == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(record, &header->PCRIndex, sizeof(UINT32));
  CopyMem(record + 4, &header->EventType, sizeof(UINT32));
  UINT8* at = PackDigestList(record + 8, digests, TokenGet32(kTokenActiveHashMask));
  CopyMem(at, &header->EventSize, sizeof(UINT32));
  at += sizeof(UINT32);
  CopyMem(at, eventData, header->EventSize);
  at += header->EventSize;
  // Banks filtered out of the record leave the HOB longer than it; the rest reads as zero.
  ZeroMem(at, static_cast<UINTN>(record + hobSize - at));
  return EFI_SUCCESS;
}

} // namespace

bool EventRecordsFit(UINT32 packedDigestListSize, UINT32 eventSize) {
  const UINT64 agile = UINT64{kAgileRecordFixedSize} + packedDigestListSize + eventSize;
  const UINT64 sha1 = UINT64{kSha1RecordHeaderSize} + eventSize;
  return agile <= kMaxGuidHobDataLength && sha1 <= kMaxGuidHobDataLength;
}

EFI_STATUS LogEventRecords(const TPML_DIGEST_VALUES& digests, TCG_PCR_EVENT_HDR* eventHeader,
                           const UINT8* eventData) {
  EFI_STATUS status = EFI_SUCCESS;
  for (const EventLogFormat& row : EventLogFormatTable) {
    const EFI_STATUS written =
        row.Format == kEventLogFormatSha1
            ? WriteSha1Record(*row.HobGuid, digests, eventHeader, eventData)
            : WriteAgileRecord(*row.HobGuid, digests, eventHeader, eventData);
    if (written == EFI_OUT_OF_RESOURCES) {
      status = EFI_OUT_OF_RESOURCES;
    }
  }
  return status;
}
