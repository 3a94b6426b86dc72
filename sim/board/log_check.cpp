/*
 * Replays a log, reads the same PCRs from the TPM and has the event-log library compare the two.
 * The replay decides which PCRs are read, so it has to come first.
 */
#include "sim/board/log_check.h"

#include <optional>
#include <vector>

#include "sim/eventlog/algorithms.h"
#include "sim/tpm/engine/engine_commands.h"

namespace sim {

eventlog::PcrValues ReadAllocatedPcrs(TpmEngine& engine, const std::set<uint32_t>& pcrs) {
  eventlog::PcrValues values;
  for (uint16_t algorithm : AllocatedBanks(engine)) {
    // The subscript creates the bank's entry before any read, so the bank stays in the result even
    // if no PCR could be read.
    std::map<uint32_t, eventlog::Bytes>& bank = values[algorithm];
    for (uint32_t pcr : pcrs) {
      if (std::optional<std::vector<uint8_t>> read = ReadPcr(engine, algorithm, pcr)) {
        bank[pcr] = *read;
      }
    }
  }
  return values;
}

eventlog::PcrValues ReadAllocatedPcrs(TpmEngine& engine) {
  std::set<uint32_t> every;
  for (uint32_t pcr = 0; pcr < kPcrsPerBank; ++pcr) {
    every.insert(pcr);
  }
  return ReadAllocatedPcrs(engine, every);
}

LogCheck CheckLogAgainstTpm(TpmEngine& engine, std::span<const eventlog::Event> events,
                            uint32_t active_hash_mask) {
  const eventlog::ReplayResult replay =
      eventlog::ReplayEvents(events, eventlog::AlgorithmsOfBankMask(active_hash_mask));
  LogCheck check;
  check.replayed = eventlog::ComparedPcrs(replay);
  check.tpm = ReadAllocatedPcrs(engine, eventlog::ComparedPcrIndices(check.replayed));
  check.verdict = eventlog::CompareWithTpm(replay, check.tpm);
  // Trimmed only now, because the verdict is what names the unallocated banks; the comparison
  // itself worked on the untrimmed replay.
  for (uint16_t algorithm : check.verdict.unallocated_banks) {
    check.replayed.erase(algorithm);
  }
  return check;
}

} // namespace sim
