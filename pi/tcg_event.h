#pragma once

// TCG PC Client event types and the event header (TCG_PCR_EVENT_HDR) a measurement request
// carries.

#include <stddef.h>
#include <stdint.h>

namespace pi {

using TCG_EVENTTYPE = uint32_t;

inline constexpr TCG_EVENTTYPE EV_POST_CODE = 0x00000001;
inline constexpr TCG_EVENTTYPE EV_NO_ACTION = 0x00000003;
inline constexpr TCG_EVENTTYPE EV_SEPARATOR = 0x00000004;
inline constexpr TCG_EVENTTYPE EV_S_CRTM_VERSION = 0x00000008;
inline constexpr TCG_EVENTTYPE EV_EFI_PLATFORM_FIRMWARE_BLOB = 0x80000008;
inline constexpr TCG_EVENTTYPE EV_EFI_PLATFORM_FIRMWARE_BLOB2 = 0x8000000A;

inline constexpr uint32_t Sha1DigestSize = 20;

struct TCG_PCR_EVENT_HDR {
  uint32_t PCRIndex;
  TCG_EVENTTYPE EventType;
  uint8_t Digest[Sha1DigestSize]; // SHA-1 digest of the event
  uint32_t EventSize;             // bytes of event data
};

static_assert(sizeof(TCG_PCR_EVENT_HDR) == 32);
static_assert(offsetof(TCG_PCR_EVENT_HDR, EventType) == 4);
static_assert(offsetof(TCG_PCR_EVENT_HDR, Digest) == 8);
static_assert(offsetof(TCG_PCR_EVENT_HDR, EventSize) == 28);

} // namespace pi
