// The value a PCR reaches from zero through a chain of extends: PCR = H(PCR || digest) for each
// digest in turn, with the event-log library's extend.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/crypto/digest.h"
#include "sim/eventlog/replay.h"

namespace test {

inline size_t DigestSizeOf(uint16_t algorithm) { return sim::ComputeDigest(algorithm, {}).size(); }

inline std::vector<uint8_t> ExtendChain(uint16_t algorithm,
                                        const std::vector<std::vector<uint8_t>>& digests) {
  std::vector<uint8_t> pcr(DigestSizeOf(algorithm), 0);
  for (const auto& digest : digests) {
    pcr = eventlog::ExtendPcr(algorithm, pcr, digest);
  }
  return pcr;
}

} // namespace test
