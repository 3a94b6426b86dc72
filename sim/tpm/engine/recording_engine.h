// A decorator that passes commands to another engine and records each command and its response,
// bytes and codes, for reports such as "TPM2_Startup -> 0x0". A command fault in front of it
// (faulting_engine.h) notes here what it did to a command.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/tpm/tpm_engine.h"

namespace sim {

struct CommandRecord {
  uint8_t locality;
  uint32_t command_code;
  // The engine's response code; a fault's code when the fault answered in the engine's place.
  uint32_t response_code;
  // Power cycles of the TPM that preceded this command since the previous one.
  unsigned power_cycles_before = 0;
  std::vector<uint8_t> command;
  // The engine's response; empty when a fault kept the command from the engine.
  std::vector<uint8_t> response;
  // The command fault the command met, described.
  std::optional<std::string> fault;
  // What the interface offered the module where a fault changed the response (empty: nothing).
  std::optional<std::vector<uint8_t>> delivered;
};

// "TPM2_Startup -> 0x0", "TPM2_PCR_Allocate -> 0x9A2".
std::string Describe(const CommandRecord& record);

class RecordingEngine : public TpmEngine {
public:
  explicit RecordingEngine(std::shared_ptr<TpmEngine> inner) : inner_(std::move(inner)) {}

  std::vector<uint8_t> Execute(uint8_t locality, std::span<const uint8_t> command) override;
  void PowerCycle() override;
  // A command that a fault answered without the engine.
  void RecordUnexecuted(uint8_t locality, std::span<const uint8_t> command,
                        std::vector<uint8_t> delivered, std::string fault);
  // The fault the last recorded command met and what the interface offered instead.
  void NoteFault(std::string fault, std::vector<uint8_t> delivered);

  const std::vector<CommandRecord>& Records() const { return records_; }
  std::vector<std::string> Lines() const;
  unsigned PowerCycles() const { return power_cycles_; }

private:
  std::shared_ptr<TpmEngine> inner_;
  std::vector<CommandRecord> records_;
  unsigned power_cycles_ = 0;
  unsigned pending_power_cycles_ = 0;
};

} // namespace sim
