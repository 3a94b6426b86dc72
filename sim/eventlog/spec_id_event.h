// TCG_EfiSpecIDEvent, the data of a crypto-agile log's first event: the "Spec ID Event03"
// signature, the profile version and the digest size of every algorithm the log's events use, as
// a log read from anywhere declares them (the export writes it with formats/event_log_writer.h).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/byte_reader.h"
#include "sim/eventlog/event.h"

namespace eventlog {

struct SpecIdEvent {
  uint32_t platform_class = 0;
  uint8_t spec_version_minor = 0;
  uint8_t spec_version_major = 2;
  uint8_t spec_errata = 2;
  uint8_t uintn_size = 1; // 1: UINTN is 32 bits (the module is IA-32); 2: 64 bits
  std::vector<AlgorithmSize> algorithms;
  Bytes vendor_info;
  bool operator==(const SpecIdEvent&) const = default;
};

// Reads the whole of the reader's bytes as a Spec ID event. Refuses another signature, an
// algorithm declared twice and a known algorithm declared with a wrong digest size.
SpecIdEvent DecodeSpecIdEvent(ByteReader& reader);

} // namespace eventlog
