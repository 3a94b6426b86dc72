// A TPM that implements only some hash algorithms, over an engine that implements more (libtpms
// cannot leave one out): TPM2_GetCapability of TPM_CAP_PCRS and TPM_CAP_ALGS answers only the
// implemented ones, and TPM2_PCR_Allocate naming another is refused as a TPM refuses an
// algorithm it does not know (TPM_RC_HASH on the first parameter). The inner engine's banks are to
// be allocated to match (ConfigurePcrBanks with implemented algorithms only).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/tpm/tpm_engine.h"

namespace sim {

// TPM_RC_HASH | TPM_RC_P | TPM_RC_1: the first parameter names a hash algorithm not implemented.
inline constexpr uint32_t kRcHashFirstParameter = 0x1C3;

class PartialAlgorithmEngine : public TpmEngine {
public:
  PartialAlgorithmEngine(std::shared_ptr<TpmEngine> inner, std::vector<uint16_t> implemented)
      : inner_(std::move(inner)), implemented_(std::move(implemented)) {}

  std::vector<uint8_t> Execute(uint8_t locality, std::span<const uint8_t> command) override;
  void PowerCycle() override { inner_->PowerCycle(); }

  bool Implements(uint16_t algorithm) const;

private:
  std::vector<uint8_t> FilterCapability(std::span<const uint8_t> response) const;
  bool AllocatesOnlyImplemented(std::span<const uint8_t> command) const;

  std::shared_ptr<TpmEngine> inner_;
  std::vector<uint16_t> implemented_;
};

} // namespace sim
