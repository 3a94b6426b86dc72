/*
 * Logs each command before choosing its answer, so a command stays in the log even if the
 * responder throws; a queued response is moved out and serves once.
 */
#include "sim/tpm/engine/scripted_engine.h"

#include "sim/tpm/engine/tpm2_wire.h"

namespace sim {

std::vector<uint8_t> ScriptedEngine::Execute(uint8_t locality, std::span<const uint8_t> command) {
  received_.push_back({locality, {command.begin(), command.end()}});
  if (!queued_.empty()) {
    std::vector<uint8_t> response = std::move(queued_.front());
    queued_.pop_front();
    return response;
  }
  if (responder_) {
    return responder_(locality, command);
  }
  return tpm2::BuildResponse(tpm2::kRcSuccess);
}

} // namespace sim
