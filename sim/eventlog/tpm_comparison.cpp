/*
 * Compares the PCR values replayed from an event log with those a TPM reports, and words the
 * result as text lines. The ReplayResult overload of CompareWithTpm fills in untouched firmware
 * PCRs through ComparedPcrs, passes the maps to the PcrValues overload, then adds the replay's
 * malformations. The PcrValues overload sends each TPM bank to CompareBank or Unlogged and
 * afterwards lists the log's banks the TPM lacks. The Describe functions only read the finished
 * verdict, and no state is kept between calls.
 */
#include "sim/eventlog/tpm_comparison.h"

#include <algorithm>
#include <set>

#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/decode.h"

namespace eventlog {

namespace {

using BankValues = std::map<uint32_t, Bytes>;

// Every PCR either side names in a bank both have; a PCR the replay does not name holds its
// reset value, one the TPM does not report never matches.
void CompareBank(uint16_t algorithm, const BankValues& replayed, const BankValues& tpm,
                 std::vector<PcrMismatch>& mismatches) {
  // The sorted union of both sides, so a PCR named by one side alone is still visited and
  // mismatches come out in index order.
  std::set<uint32_t> named;
  for (const BankValues* side : {&replayed, &tpm}) {
    for (const auto& entry : *side) {
      named.insert(entry.first);
    }
  }
  for (uint32_t pcr : named) {
    const auto expected = tpm.find(pcr);
    const auto actual = replayed.find(pcr);
    const bool reported = expected != tpm.end();
    // The reset value takes its length from the TPM's value. The 0 is never used here: a PCR
    // missing from the replay is in named only because the TPM reports it.
    const Bytes actual_value = actual != replayed.end()
                                   ? actual->second
                                   : PcrResetValue(pcr, reported ? expected->second.size() : 0);
    if (!reported || expected->second != actual_value) {
      mismatches.push_back({algorithm, pcr, reported ? expected->second : Bytes{}, actual_value});
    }
  }
}

// Looks only at the compared PCRs, so another PCR the TPM reports lands in neither list. The set
// is walked in ascending order, which gives PcrRanges the sorted lists it needs.
UnloggedBank Unlogged(uint16_t algorithm, const BankValues& tpm,
                      const std::set<uint32_t>& compared) {
  UnloggedBank bank{algorithm, {}, {}};
  for (uint32_t pcr : compared) {
    const auto value = tpm.find(pcr);
    if (value == tpm.end()) {
      continue;
    }
    const bool zero = std::all_of(value->second.begin(), value->second.end(),
                                  [](uint8_t byte) { return byte == 0; });
    (zero ? bank.zero_pcrs : bank.nonzero_pcrs).push_back(pcr);
  }
  return bank;
}

// "0, 2, 4-7": runs of consecutive PCRs as ranges.
std::string PcrRanges(const std::vector<uint32_t>& pcrs) {
  std::string text;
  for (size_t i = 0; i < pcrs.size();) {
    size_t last = i;
    // Extends the run while the next index is exactly one higher. For {0, 2, 4, 5, 6, 7}, i = 2
    // moves last to 5 and yields "4-7"; a run of one prints just its number.
    while (last + 1 < pcrs.size() && pcrs[last + 1] == pcrs[last] + 1) {
      ++last;
    }
    text += (text.empty() ? "" : ", ") + std::to_string(pcrs[i]) +
            (last > i ? "-" + std::to_string(pcrs[last]) : "");
    i = last + 1;
  }
  return text;
}

} // namespace

// Indices are pooled over the replayed banks: a PCR extended in one bank alone is also looked up
// in a bank the log lacks.
std::set<uint32_t> ComparedPcrIndices(const PcrValues& replayed) {
  std::set<uint32_t> indices;
  for (uint32_t pcr = 0; pcr < kFirmwarePcrCount; ++pcr) {
    indices.insert(pcr);
  }
  for (const auto& [algorithm, pcrs] : replayed) {
    for (const auto& entry : pcrs) {
      indices.insert(entry.first);
    }
  }
  return indices;
}

PcrValues ComparedPcrs(const ReplayResult& replay) {
  PcrValues compared = replay.pcrs;
  for (auto& [algorithm, pcrs] : compared) {
    // Only banks of a known algorithm are replayed.
    const uint16_t digest_size = pi::FindAlgorithmById(algorithm)->DigestSize;
    for (uint32_t pcr = 0; pcr < kFirmwarePcrCount; ++pcr) {
      // try_emplace adds only missing PCRs, so a replayed value is never overwritten by a reset
      // value.
      pcrs.try_emplace(pcr, PcrResetValue(pcr, digest_size));
    }
  }
  return compared;
}

ReplayVerdict CompareWithTpm(const PcrValues& replayed, const PcrValues& tpm) {
  ReplayVerdict verdict;
  const std::set<uint32_t> compared = ComparedPcrIndices(replayed);
  for (const auto& [algorithm, reported] : tpm) {
    const auto logged = replayed.find(algorithm);
    if (logged == replayed.end()) {
      verdict.unlogged_banks.push_back(Unlogged(algorithm, reported, compared));
    } else {
      CompareBank(algorithm, logged->second, reported, verdict.mismatches);
    }
  }
  // These banks are reported but leave matches as it is, since the TPM holds nothing to set
  // against them.
  for (const auto& entry : replayed) {
    if (!tpm.contains(entry.first)) {
      verdict.unallocated_banks.push_back(entry.first);
    }
  }
  verdict.matches = verdict.mismatches.empty() && verdict.unlogged_banks.empty();
  return verdict;
}

// Passing ComparedPcrs' map selects the other overload. The malformations can only turn matches
// from true to false.
ReplayVerdict CompareWithTpm(const ReplayResult& replay, const PcrValues& tpm) {
  ReplayVerdict verdict = CompareWithTpm(ComparedPcrs(replay), tpm);
  verdict.malformations = replay.malformations;
  verdict.matches = verdict.matches && verdict.malformations.empty();
  return verdict;
}

// When the TPM reports none of the compared PCRs, both lists are empty and the parentheses are
// dropped.
std::string DescribeUnloggedBank(const UnloggedBank& bank) {
  std::string pcrs;
  if (!bank.nonzero_pcrs.empty()) {
    pcrs = "non-zero PCRs " + PcrRanges(bank.nonzero_pcrs);
  }
  if (!bank.zero_pcrs.empty()) {
    pcrs += (pcrs.empty() ? "" : "; ") + std::string("zero PCRs ") + PcrRanges(bank.zero_pcrs);
  }
  return AlgorithmName(bank.algorithm) + " bank not in the log" +
         (pcrs.empty() ? "" : " (" + pcrs + ")");
}

// Unallocated banks get no line because they do not lower matches; adding one would break the rule
// that no lines means a match.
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
  for (const UnloggedBank& bank : verdict.unlogged_banks) {
    lines.push_back(DescribeUnloggedBank(bank));
  }
  return lines;
}

} // namespace eventlog
