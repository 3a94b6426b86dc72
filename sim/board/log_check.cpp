#include "sim/board/log_check.h"

#include <optional>
#include <vector>

#include "sim/eventlog/algorithms.h"
#include "sim/tpm/engine/engine_commands.h"

namespace sim {

void ReadPcrs(TpmEngine& engine, const eventlog::PcrValues& pcrs, eventlog::PcrValues& tpm) {
  for (const auto& [algorithm, values] : pcrs) {
    for (const auto& entry : values) {
      if (std::optional<std::vector<uint8_t>> read = ReadPcr(engine, algorithm, entry.first)) {
        tpm[algorithm][entry.first] = *read;
      }
    }
  }
}

LogCheck CheckLogAgainstTpm(TpmEngine& engine, std::span<const eventlog::Event> events,
                            uint32_t active_hash_mask) {
  const eventlog::ReplayResult replay =
      eventlog::ReplayEvents(events, eventlog::AlgorithmsOfBankMask(active_hash_mask));
  LogCheck check;
  check.replayed = eventlog::ComparedPcrs(replay);
  ReadPcrs(engine, check.replayed, check.tpm);
  check.verdict = eventlog::CompareWithTpm(replay, check.tpm);
  return check;
}

} // namespace sim
