/*
 * Stores a measured event in the HOB list as up to two records, one with a fixed SHA-1 header and
 * one with a packed list of digests. LogEventRecords gives both writers the same header and data,
 * then merges their results into one status. Callers establish with EventRecordsFit that the sizes
 * fit, because the writers add them in 32 bits.
 */
#include "peim/measurement/measurement.h"

#include "peim/platform/config_tokens.h"
#include "peim/platform/pei_access.h"
#include "peim/support/little_endian.h"
#include "peim/support/memory.h"

namespace {

constexpr UINT32 kSha1RecordHeaderSize = sizeof(TCG_PCR_EVENT_HDR);
// PCRIndex, EventType and EventSize around the packed digests.
constexpr UINT32 kAgileRecordFixedSize = 12;

EFI_STATUS WriteSha1Record(const EFI_GUID& hobGuid, const TPML_DIGEST_VALUES& digests,
                           TCG_PCR_EVENT_HDR* header, const UINT8* eventData) {
  // A list without a SHA-1 digest needs no record of this form, which counts as success. Otherwise
  // the digest goes into the caller's header, which is then copied whole.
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
  // The size counts every digest in the list, including those the active mask may drop. SHA-1 and
  // SHA-256 pack to 4 + 22 + 34 = 60 bytes, so 10 bytes of event data ask for 82; without SHA-1
  // the record takes 60 and the last 22 are cleared.
  const UINT32 hobSize = kAgileRecordFixedSize + header->EventSize + PackedDigestListSize(digests);
  auto* record = static_cast<UINT8*>(AddGuidHob(hobGuid, hobSize));
  if (record == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  WriteLe32(record, header->PCRIndex);
  WriteLe32(record + 4, header->EventType);
  // The packed list varies in length, so EventSize and the data are placed from the position
  // returned here.
  UINT8* at = PackDigestList(record + 8, digests, TokenGet32(kTokenActiveHashMask));
  WriteLe32(at, header->EventSize);
  at += sizeof(UINT32);
  CopyMem(at, eventData, header->EventSize);
  at += header->EventSize;
  // Banks filtered out of the record leave the HOB longer than it; the rest reads as zero.
  ZeroMem(at, static_cast<UINTN>(record + hobSize - at));
  return EFI_SUCCESS;
}

} // namespace

TCG_PCR_EVENT_HDR EventHeader(UINT32 pcrIndex, UINT32 eventType, UINT32 eventSize) {
  TCG_PCR_EVENT_HDR header;
  ZeroMem(&header, sizeof(header));
  header.PCRIndex = pcrIndex;
  header.EventType = eventType;
  header.EventSize = eventSize;
  return header;
}

bool EventRecordsFit(UINT32 packedDigestListSize, UINT32 eventSize) {
  // The sums are 64-bit so that a huge size cannot wrap: 0xFFFFFFFF + 12 in 32 bits would be 11
  // and appear to fit. The limit is 65535 - 24 = 65511, which leaves 65479 bytes of event data
  // beside the 32-byte SHA-1 header.
  const UINT64 agile = UINT64{kAgileRecordFixedSize} + packedDigestListSize + eventSize;
  const UINT64 sha1 = UINT64{kSha1RecordHeaderSize} + eventSize;
  return agile <= kMaxGuidHobDataLength && sha1 <= kMaxGuidHobDataLength;
}

// The SHA-1 record (TCG_PCR_EVENT) of an event always precedes its crypto-agile record
// (TCG_PCR_EVENT2); a record that could not be built does not keep the other from being written.
EFI_STATUS LogEventRecords(const TPML_DIGEST_VALUES& digests, TCG_PCR_EVENT_HDR* eventHeader,
                           const UINT8* eventData) {
  const EFI_STATUS sha1 = WriteSha1Record(EventLogSha1HobGuid, digests, eventHeader, eventData);
  const EFI_STATUS agile = WriteAgileRecord(EventLogAgileHobGuid, digests, eventHeader, eventData);
  return sha1 == EFI_OUT_OF_RESOURCES || agile == EFI_OUT_OF_RESOURCES ? EFI_OUT_OF_RESOURCES
                                                                       : EFI_SUCCESS;
}
