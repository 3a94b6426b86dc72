// The events of a TCG PC Client event log as the tool holds them: one crypto-agile event
// (TCG_PCR_EVENT2) or one SHA-1 event (TCG_PCR_EVENT), with their digests and data by value.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pi/tcg_event.h"

namespace eventlog {

using Bytes = std::vector<uint8_t>;

constexpr size_t kSha1DigestSize = 20;

struct TaggedDigest {
  uint16_t algorithm;
  Bytes digest;
  bool operator==(const TaggedDigest&) const = default;
};

// TCG_PCR_EVENT2: digests in record order.
struct Event {
  uint32_t pcr = 0;
  uint32_t type = 0;
  std::vector<TaggedDigest> digests;
  Bytes data;
  bool operator==(const Event&) const = default;
};

// TCG_PCR_EVENT: the SHA-1 format, also the form of a crypto-agile log's first event.
struct Sha1Event {
  uint32_t pcr = 0;
  uint32_t type = 0;
  std::array<uint8_t, kSha1DigestSize> digest{};
  Bytes data;
  bool operator==(const Sha1Event&) const = default;
};

} // namespace eventlog
