#pragma once

// Readers of the TPM responses the platform's own commands get, bounds-checked: they are bytes
// from outside. Each takes the response after its 10-byte header and answers false when the bytes
// do not hold what the command answers.

#include <stdint.h>

namespace qemu {

inline constexpr uint32_t MaxReportedBanks = 8;
inline constexpr uint32_t PcrsPerRead = 8;

// TPM2_GetCapability(TPM_CAP_PCRS): the algorithms of the banks with at least one PCR selected.
bool ReadActiveBanks(const uint8_t* body, uint32_t size, uint16_t (&banks)[MaxReportedBanks],
                     uint32_t& count);

struct PcrValue {
  uint32_t Pcr;
  const uint8_t* Digest; // into the response
  uint16_t Size;
};

// TPM2_PCR_Read of one bank: the values the TPM returned, in PCR order, as its selection says.
bool ReadPcrValues(const uint8_t* body, uint32_t size, uint16_t algorithm,
                   PcrValue (&values)[PcrsPerRead], uint32_t& count);

} // namespace qemu
