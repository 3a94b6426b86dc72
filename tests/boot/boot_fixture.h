// Helpers of the whole-boot tests: boards with libtpms or a scripted TPM, and views of a boot's
// log and TPM traffic.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/board/log_check.h"
#include "sim/tpm/engine/scripted_engine.h"
#include "sim/tpm/engine/tpm2_wire.h"

namespace boot {

inline std::vector<std::string> CommandNames(const sim::BootResult& boot) {
  std::vector<std::string> names;
  for (const sim::CommandRecord& record : boot.tpm_commands) {
    names.push_back(sim::tpm2::CommandName(record.command_code));
  }
  return names;
}

inline size_t CountCommand(const sim::BootResult& boot, uint32_t code) {
  size_t n = 0;
  for (const sim::CommandRecord& record : boot.tpm_commands) {
    n += record.command_code == code ? 1 : 0;
  }
  return n;
}

// The boot's log, replayed in the banks of its ActiveHashMask, against the TPM's PCRs.
inline void ExpectReplayMatches(sim::Board& board, const sim::BootResult& boot) {
  const sim::LogCheck check =
      sim::CheckLogAgainstTpm(board.Tpm(), sim::EventLog(boot), boot.tokens.active_hash_mask);
  EXPECT_FALSE(check.replayed.empty());
  for (const std::string& line : eventlog::DescribeVerdict(check.verdict)) {
    ADD_FAILURE() << line;
  }
}

// A TPM2_GetCapability(TPM_CAP_PCRS) response: each bank with all 24 PCRs or none selected.
inline std::vector<uint8_t> PcrCapability(const std::vector<std::pair<uint16_t, bool>>& banks) {
  std::vector<uint8_t> parameters = {
      0, 0, 0, 0, sim::tpm2::kCapPcrs, 0, 0, 0, static_cast<uint8_t>(banks.size())};
  for (const auto& [algorithm, allocated] : banks) {
    const uint8_t select = allocated ? 0xFF : 0x00;
    parameters.insert(parameters.end(),
                      {static_cast<uint8_t>(algorithm >> 8), static_cast<uint8_t>(algorithm), 3,
                       select, select, select});
  }
  return sim::tpm2::BuildResponse(sim::tpm2::kRcSuccess, parameters);
}

} // namespace boot
