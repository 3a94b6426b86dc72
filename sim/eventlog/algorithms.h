// The hash algorithms of PCR banks as logs declare them. The algorithms the tool knows are the
// rows of pi::HashAlgorithms; a log may declare others, which are read and named all the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pi/tpm_algorithms.h"

namespace eventlog {

// An algorithm as a log declares it: id and digest size, whether or not the tool knows it.
struct AlgorithmSize {
  uint16_t id;
  uint16_t digest_size;
  bool operator==(const AlgorithmSize&) const = default;
};

// The banks of a bank mask in bank-bit order; bits without a bank are ignored.
std::vector<AlgorithmSize> AlgorithmsOfBankMask(uint32_t bank_mask);

// "sha256" for a known algorithm, "alg_0x0010" for another.
std::string AlgorithmName(uint16_t id);

} // namespace eventlog
