// The TCG reference TPM 2.0 from libtpms, in process. libtpms is one global TPM per process, so
// at most one engine exists at a time; its NV state lives in the engine's memory, not in files.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "sim/tpm/tpm_engine.h"

namespace sim {

class LibtpmsEngine : public TpmEngine {
public:
  using NvState = std::map<std::string, std::vector<uint8_t>>;

  // Starts the TPM as at its first power-on: with empty NV it is manufactured afresh (platform
  // hierarchy with an empty password). Throws std::logic_error while another engine exists.
  LibtpmsEngine();
  // Starts from NV state taken from an earlier engine (Nv()).
  explicit LibtpmsEngine(NvState nv);
  ~LibtpmsEngine() override;
  LibtpmsEngine(const LibtpmsEngine&) = delete;
  LibtpmsEngine& operator=(const LibtpmsEngine&) = delete;

  // The locality is reported to the TPM while it executes the command.
  std::vector<uint8_t> Execute(uint8_t locality, std::span<const uint8_t> command) override;
  // TPM reset: the TPM is terminated and initialised again over the same NV state.
  void PowerCycle() override;

  const NvState& Nv() const { return nv_; }

private:
  friend struct LibtpmsCallbacks;
  void Start();

  NvState nv_;
  uint8_t locality_ = 0;
};

} // namespace sim
