// The binary form of one log record, little-endian and unaligned: TCG_PCR_EVENT2 (PCRIndex,
// EventType, packed TPML_DIGEST_VALUES, EventSize, event) and TCG_PCR_EVENT (PCRIndex, EventType,
// SHA-1 digest, EventSize, event). The records are written by the freestanding writer of
// formats/event_log_writer.h.
#pragma once

#include <span>

#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/byte_reader.h"
#include "sim/eventlog/event.h"

namespace eventlog {

// Reads a TCG_PCR_EVENT2 at the reader's position; every digest's algorithm must be one of
// digest_sizes, which gives its size.
Event ReadEvent2(ByteReader& reader, std::span<const AlgorithmSize> digest_sizes);
Sha1Event ReadSha1Event(ByteReader& reader);

// Append the record as it is, whatever its algorithms.
void AppendEvent2(Bytes& out, const Event& event);
void AppendSha1Event(Bytes& out, const Sha1Event& event);

} // namespace eventlog
