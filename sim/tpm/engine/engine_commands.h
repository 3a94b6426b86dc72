// Commands the simulator itself sends to an engine, at locality 0: starting the TPM, reading its
// PCR banks and PCR values, and setting the PCR banks a boot finds at power-on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/tpm/tpm_engine.h"

namespace sim {

struct PcrBank {
  uint16_t algorithm;
  std::vector<uint8_t> select; // bit b of byte k selects PCR 8 k + b
  bool Allocated() const;
};

// TPM2_Startup; returns the response code.
uint32_t SendStartup(TpmEngine& engine, uint16_t startupType);

// Every bank the TPM implements, with its current allocation (TPM2_GetCapability, TPM_CAP_PCRS).
// Throws std::runtime_error when the TPM answers with an error.
std::vector<PcrBank> ReadPcrBanks(TpmEngine& engine);
// The algorithms of the banks that have at least one PCR allocated.
std::vector<uint16_t> AllocatedBanks(TpmEngine& engine);

// TPM2_PCR_Read of one PCR in one bank; none when the bank does not hold that PCR.
std::optional<std::vector<uint8_t>> ReadPcr(TpmEngine& engine, uint16_t algorithm, uint32_t pcr);

// Leaves the TPM as at power-on with exactly the given banks allocated (all 24 PCRs each): starts
// it (an already started TPM is fine), sends TPM2_PCR_Allocate under the platform hierarchy with
// an empty password listing every implemented bank, and power-cycles it so that the allocation
// takes effect. Throws std::invalid_argument for a bank the TPM does not implement and
// std::runtime_error when the TPM refuses.
void ConfigurePcrBanks(TpmEngine& engine, std::span<const uint16_t> allocated);

} // namespace sim
