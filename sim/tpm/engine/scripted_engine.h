// A TPM engine that answers what a test programs, for the error paths a real TPM does not take:
// queued responses in order, then a responder function, else a 10-byte TPM_RC_SUCCESS response.
// It keeps every command it received.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "sim/tpm/tpm_engine.h"

namespace sim {

struct ReceivedCommand {
  uint8_t locality;
  std::vector<uint8_t> bytes;
};

class ScriptedEngine : public TpmEngine {
public:
  using Responder =
      std::function<std::vector<uint8_t>(uint8_t locality, std::span<const uint8_t> command)>;

  void Queue(std::vector<uint8_t> response) { queued_.push_back(std::move(response)); }
  void SetResponder(Responder responder) { responder_ = std::move(responder); }

  std::vector<uint8_t> Execute(uint8_t locality, std::span<const uint8_t> command) override;
  void PowerCycle() override { ++power_cycles_; }

  const std::vector<ReceivedCommand>& Received() const { return received_; }
  size_t PendingResponses() const { return queued_.size(); }
  unsigned PowerCycles() const { return power_cycles_; }

private:
  std::deque<std::vector<uint8_t>> queued_;
  Responder responder_;
  std::vector<ReceivedCommand> received_;
  unsigned power_cycles_ = 0;
};

} // namespace sim
