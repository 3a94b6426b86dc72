/*
 * Turns bank masks and algorithm ids into the entries and names that logs use, by lookup in
 * pi::HashAlgorithms.
 */
#include "sim/eventlog/algorithms.h"

#include <cstdio>

namespace eventlog {

std::vector<AlgorithmSize> AlgorithmsOfBankMask(uint32_t bank_mask) {
  std::vector<AlgorithmSize> banks;
  // The result's order is the table's row order; nothing is sorted here.
  for (const pi::HashAlgorithm& algorithm : pi::HashAlgorithms) {
    if ((bank_mask & algorithm.Bank) != 0) {
      banks.push_back({algorithm.AlgorithmId, algorithm.DigestSize});
    }
  }
  return banks;
}

std::string AlgorithmName(uint16_t id) {
  if (const pi::HashAlgorithm* algorithm = pi::FindAlgorithmById(id)) {
    return algorithm->ReportName;
  }
  // The longest text, "alg_0x" with four digits and a NUL, takes 11 bytes.
  char name[16];
  std::snprintf(name, sizeof name, "alg_0x%04x", id);
  return name;
}

} // namespace eventlog
