// A decorator that passes commands to another engine and records each command's code and its
// response code, for reports such as "TPM2_Startup -> 0x0".
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/tpm/tpm_engine.h"

namespace sim {

struct CommandRecord {
  uint8_t locality;
  uint32_t command_code;
  uint32_t response_code;
  // Power cycles of the TPM that preceded this command since the previous one.
  unsigned power_cycles_before = 0;
};

// "TPM2_Startup -> 0x0", "TPM2_PCR_Allocate -> 0x9A2".
std::string Describe(const CommandRecord& record);

class RecordingEngine : public TpmEngine {
public:
  explicit RecordingEngine(std::shared_ptr<TpmEngine> inner) : inner_(std::move(inner)) {}

  std::vector<uint8_t> Execute(uint8_t locality, std::span<const uint8_t> command) override;
  void PowerCycle() override;

  const std::vector<CommandRecord>& Records() const { return records_; }
  std::vector<std::string> Lines() const;
  unsigned PowerCycles() const { return power_cycles_; }
  TpmEngine& Inner() const { return *inner_; }
  void Clear();

private:
  std::shared_ptr<TpmEngine> inner_;
  std::vector<CommandRecord> records_;
  unsigned power_cycles_ = 0;
  unsigned pending_power_cycles_ = 0;
};

} // namespace sim
