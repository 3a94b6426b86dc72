// The engine a TPM device talks to when the board has command faults: it passes each command to
// the recording engine unless a fault answers in the TPM's place, spoils the response as the fault
// says, and leaves the interface effects (no completion, vanishing) to the device, which takes
// them from the shared CommandFaults. Commands that reach the recorder by another road (the
// startup ACM's) meet no fault.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/tpm/engine/recording_engine.h"
#include "sim/tpm/faults/command_faults.h"
#include "sim/tpm/tpm_engine.h"

namespace sim {

class FaultingEngine : public TpmEngine {
public:
  FaultingEngine(std::shared_ptr<RecordingEngine> recorder, std::shared_ptr<CommandFaults> faults)
      : recorder_(std::move(recorder)), faults_(std::move(faults)) {}

  std::vector<uint8_t> Execute(uint8_t locality, std::span<const uint8_t> command) override;
  void PowerCycle() override { recorder_->PowerCycle(); }

private:
  std::shared_ptr<RecordingEngine> recorder_;
  std::shared_ptr<CommandFaults> faults_;
};

} // namespace sim
