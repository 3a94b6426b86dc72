/*
 * Keeps one record per command in the order they were met, whether the inner engine answered or a
 * fault did. Execute forwards first and records afterwards, RecordUnexecuted records without
 * forwarding, and NoteFault amends the newest record, so it must follow the command it concerns.
 * Power cycles are counted twice: in total, and as a pending number that the next record takes
 * over and resets.
 */
#include "sim/tpm/engine/recording_engine.h"

#include <cstdio>

#include "sim/tpm/engine/tpm2_wire.h"

namespace sim {

std::string Describe(const CommandRecord& record) {
  char code[16];
  std::snprintf(code, sizeof(code), "0x%X", record.response_code);
  return tpm2::CommandName(record.command_code) + " -> " + code;
}

std::vector<uint8_t> RecordingEngine::Execute(uint8_t locality, std::span<const uint8_t> command) {
  std::vector<uint8_t> response = inner_->Execute(locality, command);
  // Reached only when the inner engine returns; if it throws, nothing is recorded and the pending
  // power cycles wait for the next command.
  records_.push_back({locality,
                      tpm2::CodeField(command),
                      tpm2::CodeField(response),
                      pending_power_cycles_,
                      {command.begin(), command.end()},
                      response,
                      std::nullopt,
                      std::nullopt});
  pending_power_cycles_ = 0;
  return response;
}

void RecordingEngine::RecordUnexecuted(uint8_t locality, std::span<const uint8_t> command,
                                       std::vector<uint8_t> delivered, std::string fault) {
  records_.push_back({locality,
                      tpm2::CodeField(command),
                      tpm2::CodeField(delivered),
                      pending_power_cycles_,
                      {command.begin(), command.end()},
                      {},
                      std::move(fault),
                      std::move(delivered)});
  pending_power_cycles_ = 0;
}

void RecordingEngine::NoteFault(std::string fault, std::vector<uint8_t> delivered) {
  if (!records_.empty()) {
    // The engine's own response and code stay in the record beside what was delivered. With no
    // record yet, the note is dropped.
    records_.back().fault = std::move(fault);
    records_.back().delivered = std::move(delivered);
  }
}

void RecordingEngine::PowerCycle() {
  inner_->PowerCycle();
  ++power_cycles_;
  ++pending_power_cycles_;
}

std::vector<std::string> RecordingEngine::Lines() const {
  std::vector<std::string> lines;
  for (const CommandRecord& record : records_) {
    lines.push_back(Describe(record));
  }
  return lines;
}

} // namespace sim
