/*
 * Runs each command past the shared fault list before the recorder sees it, then either answers in
 * its place or alters what comes back.
 */
#include "sim/tpm/faults/faulting_engine.h"

#include "sim/tpm/engine/tpm2_wire.h"

namespace sim {

std::vector<uint8_t> FaultingEngine::Execute(uint8_t locality, std::span<const uint8_t> command) {
  const std::optional<CommandFault> fault = faults_->Match(command);
  if (!fault) {
    return recorder_->Execute(locality, command);
  }
  if (fault->effect == FaultEffect::ResponseCode) {
    std::vector<uint8_t> response = tpm2::BuildResponse(fault->response_code);
    // The recorder never ran this command, so it is handed the made-up response to record.
    recorder_->RecordUnexecuted(locality, command, response, Describe(*fault));
    return response;
  }
  // Executing first means the command's effects on the TPM stand even when its answer is spoiled
  // or lost.
  std::vector<uint8_t> response = recorder_->Execute(locality, command);
  switch (fault->effect) {
  case FaultEffect::NoCompletion:
    faults_->SetInterfaceEffect(InterfaceEffect::NoCompletion);
    recorder_->NoteFault(Describe(*fault), {});
    return response;
  case FaultEffect::InterfaceVanishes:
    faults_->SetInterfaceEffect(InterfaceEffect::Vanish);
    recorder_->NoteFault(Describe(*fault), {});
    return response;
  default:
    response = DistortResponse(*fault, std::move(response));
    recorder_->NoteFault(Describe(*fault), response);
    return response;
  }
}

} // namespace sim
