#include "sim/eventlog/tpm_comparison.h"

#include <set>

#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/decode.h"

namespace eventlog {

PcrValues ComparedPcrs(const ReplayResult& replay) {
  PcrValues compared = replay.pcrs;
  for (auto& [algorithm, pcrs] : compared) {
    // Only banks of a known algorithm are replayed.
    const uint16_t digest_size = pi::FindAlgorithmById(algorithm)->DigestSize;
    for (uint32_t pcr = 0; pcr < kFirmwarePcrCount; ++pcr) {
      pcrs.try_emplace(pcr, PcrResetValue(pcr, digest_size));
    }
  }
  return compared;
}

ReplayVerdict CompareWithTpm(const PcrValues& replayed, const PcrValues& tpm) {
  std::map<uint16_t, std::set<uint32_t>> named;
  for (const PcrValues* side : {&replayed, &tpm}) {
    for (const auto& [algorithm, pcrs] : *side) {
      for (const auto& entry : pcrs) {
        named[algorithm].insert(entry.first);
      }
    }
  }
  auto value_of = [](const PcrValues& values, uint16_t algorithm, uint32_t pcr) -> const Bytes* {
    auto bank = values.find(algorithm);
    if (bank == values.end()) {
      return nullptr;
    }
    auto value = bank->second.find(pcr);
    return value == bank->second.end() ? nullptr : &value->second;
  };
  ReplayVerdict verdict;
  for (const auto& [algorithm, pcrs] : named) {
    for (uint32_t pcr : pcrs) {
      const Bytes* expected = value_of(tpm, algorithm, pcr);
      const Bytes* actual = value_of(replayed, algorithm, pcr);
      const Bytes untouched = PcrResetValue(pcr, expected ? expected->size() : 0);
      const Bytes& actual_value = actual ? *actual : untouched;
      if (expected == nullptr || *expected != actual_value) {
        verdict.mismatches.push_back(
            {algorithm, pcr, expected ? *expected : Bytes{}, actual_value});
      }
    }
  }
  verdict.matches = verdict.mismatches.empty();
  return verdict;
}

ReplayVerdict CompareWithTpm(const ReplayResult& replay, const PcrValues& tpm) {
  ReplayVerdict verdict = CompareWithTpm(ComparedPcrs(replay), tpm);
  verdict.malformations = replay.malformations;
  verdict.matches = verdict.matches && verdict.malformations.empty();
  return verdict;
}

std::vector<std::string> DescribeVerdict(const ReplayVerdict& verdict) {
  std::vector<std::string> lines;
  for (const std::string& malformation : verdict.malformations) {
    lines.push_back("malformed log: " + malformation);
  }
  for (const PcrMismatch& mismatch : verdict.mismatches) {
    lines.push_back(AlgorithmName(mismatch.algorithm) + " PCR " + std::to_string(mismatch.pcr) +
                    ": TPM " +
                    (mismatch.expected.empty() ? "(not read)" : HexString(mismatch.expected)) +
                    ", replay " + HexString(mismatch.actual));
  }
  return lines;
}

} // namespace eventlog
