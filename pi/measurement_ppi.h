#pragma once

// MeasurementPpi: the measured-boot module's measurement service, one member that hashes, extends
// one PCR and logs an event.

#include "pi/base.h"
#include "pi/tcg_event.h"

namespace pi {

// Flags of HashLogExtendEvent; with neither, Data is the raw data to hash and DataLength counts
// it. With either, Data is a complete TPML_DIGEST_VALUES; with both, the PCR is extended.
inline constexpr uint64_t DIGESTS_GIVEN_EXTEND = 0x1;
inline constexpr uint64_t DIGESTS_GIVEN_LOG_ONLY = 0x2;

struct MeasurementPpi;

// EventHeader is read, and its Digest receives the event's SHA-1 digest when a SHA-1 record is
// written; EventData holds EventHeader->EventSize bytes.
using HashLogExtendEventFunction =
    EfiApi<Status(const MeasurementPpi* This, uint64_t Flags, const void* Data, uint32_t DataLength,
                  TCG_PCR_EVENT_HDR* EventHeader, const uint8_t* EventData)>;

struct MeasurementPpi {
  HashLogExtendEventFunction HashLogExtendEvent;
};

static_assert(sizeof(MeasurementPpi) == sizeof(void*));

} // namespace pi
