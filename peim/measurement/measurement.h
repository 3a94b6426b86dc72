// The measurement service (MeasurementPpi) and the event-log record writer.
#pragma once

#include "peim/base/efi_types.h"
#include "peim/tpm/commands/digest_list.h"

// {57A13B87-133D-4BF3-BFF1-1BCAC7176CF1}
inline constexpr EFI_GUID MeasurementPpiGuid = {
    0x57A13B87, 0x133D, 0x4BF3, {0xBF, 0xF1, 0x1B, 0xCA, 0xC7, 0x17, 0x6C, 0xF1}};
// {2B9FFB52-1B13-416F-A87B-BC930DEF92A8}
inline constexpr EFI_GUID EventLogSha1HobGuid = {
    0x2B9FFB52, 0x1B13, 0x416F, {0xA8, 0x7B, 0xBC, 0x93, 0x0D, 0xEF, 0x92, 0xA8}};
// {D26C221E-2430-4C8A-9170-3FCB4500413F}
inline constexpr EFI_GUID EventLogAgileHobGuid = {
    0xD26C221E, 0x2430, 0x4C8A, {0x91, 0x70, 0x3F, 0xCB, 0x45, 0x00, 0x41, 0x3F}};
// {EF598499-B25E-473A-BFAF-E7E57DCE82C4}
inline constexpr EFI_GUID TpmFailureHobGuid = {
    0xEF598499, 0xB25E, 0x473A, {0xBF, 0xAF, 0xE7, 0xE5, 0x7D, 0xCE, 0x82, 0xC4}};

inline constexpr UINT32 EV_POST_CODE = 0x00000001;
inline constexpr UINT32 EV_NO_ACTION = 0x00000003;
inline constexpr UINT32 EV_SEPARATOR = 0x00000004;
inline constexpr UINT32 EV_S_CRTM_VERSION = 0x00000008;
inline constexpr UINT32 EV_EFI_PLATFORM_FIRMWARE_BLOB = 0x80000008;

inline constexpr UINT64 DIGESTS_GIVEN_EXTEND = 0x1;
inline constexpr UINT64 DIGESTS_GIVEN_LOG_ONLY = 0x2;

#pragma pack(push, 1)
struct TCG_PCR_EVENT_HDR {
  UINT32 PCRIndex;
  UINT32 EventType;
  UINT8 Digest[20];
  UINT32 EventSize;
};
#pragma pack(pop)
static_assert(sizeof(TCG_PCR_EVENT_HDR) == 32);

struct MEASUREMENT_PPI;

typedef EFI_STATUS(EFIAPI* HASH_LOG_EXTEND_EVENT)(const MEASUREMENT_PPI* This, UINT64 Flags,
                                                  const void* Data, UINT32 DataLength,
                                                  TCG_PCR_EVENT_HDR* EventHeader,
                                                  const UINT8* EventData);

struct MEASUREMENT_PPI {
  HASH_LOG_EXTEND_EVENT HashLogExtendEvent;
};

extern const MEASUREMENT_PPI MeasurementInterface;

EFI_STATUS EFIAPI HashLogExtendEvent(const MEASUREMENT_PPI* This, UINT64 Flags, const void* Data,
                                     UINT32 DataLength, TCG_PCR_EVENT_HDR* EventHeader,
                                     const UINT8* EventData);
// TpmFailureHob and the one status code of a TPM failure: from then on the TPM counts as unusable
// for the rest of the boot (later dispatches and every measurement are refused). Without the HOB,
// when it cannot be built, the failure still travels as the status code and the caller's status.
void MarkTpmFailed();

// The header of an event with its digest cleared, as every caller of the service starts it.
TCG_PCR_EVENT_HDR EventHeader(UINT32 pcrIndex, UINT32 eventType, UINT32 eventSize);

// Largest packed digest list: five entries of the largest digest.
inline constexpr UINT32 kMaxPackedDigestListSize = 4 + kDigestListCapacity * (2 + kMaxDigestSize);

// Whether both records of an event (EventSize bytes of data, digests packed into the given size)
// fit the data part of a GUID HOB.
bool EventRecordsFit(UINT32 packedDigestListSize, UINT32 eventSize);
// Writes the SHA-1 record (when the list holds a SHA-1 digest) and the crypto-agile record of one
// event; EFI_OUT_OF_RESOURCES when a record's HOB could not be built.
EFI_STATUS LogEventRecords(const TPML_DIGEST_VALUES& digests, TCG_PCR_EVENT_HDR* eventHeader,
                           const UINT8* eventData);
