// What sits behind a simulated TPM register interface: something that executes complete TPM 2.0
// commands.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

class TpmEngine {
public:
  virtual ~TpmEngine() = default;
  // Executes one complete command received at the given locality and returns the complete
  // response bytes.
  virtual std::vector<uint8_t> Execute(uint8_t locality, std::span<const uint8_t> command) = 0;
  // A TPM reset (_TPM_Init, as at power-on): the next command must be TPM2_Startup.
  virtual void PowerCycle() = 0;
};

} // namespace sim
