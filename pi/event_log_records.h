#pragma once

// The two event-log record formats, each the data of one GUID HOB (EventLogSha1Hob,
// EventLogAgileHob): the SHA-1 record TCG_PCR_EVENT and the crypto-agile record TCG_PCR_EVENT2.
// Little-endian, no gaps, no alignment.

#include "pi/tcg_event.h"

namespace pi {

// TCG_PCR_EVENT: the 32-byte event header, then EventSize bytes of event data.
namespace sha1_record {

inline constexpr size_t PcrIndexOffset = 0;
inline constexpr size_t EventTypeOffset = 4;
inline constexpr size_t DigestOffset = 8;
inline constexpr size_t EventSizeOffset = 28;
inline constexpr size_t EventOffset = 32;

static_assert(EventSizeOffset == offsetof(TCG_PCR_EVENT_HDR, EventSize));
static_assert(EventOffset == sizeof(TCG_PCR_EVENT_HDR));

} // namespace sha1_record

// TCG_PCR_EVENT2: PCRIndex, EventType, a packed digest list of P bytes, EventSize, event data.
namespace agile_record {

inline constexpr size_t PcrIndexOffset = 0;
inline constexpr size_t EventTypeOffset = 4;
inline constexpr size_t DigestsOffset = 8;
inline constexpr size_t FixedSize = 12; // every byte but the digests and the event data

constexpr size_t EventSizeOffset(size_t packedDigestsSize) {
  return DigestsOffset + packedDigestsSize;
}
constexpr size_t EventOffset(size_t packedDigestsSize) {
  return EventSizeOffset(packedDigestsSize) + 4;
}

static_assert(EventOffset(0) == FixedSize);

} // namespace agile_record

} // namespace pi
