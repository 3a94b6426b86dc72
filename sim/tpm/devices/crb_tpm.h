// A TPM 2.0 behind the PTP CRB register set of locality 0. The command life cycle is Idle
// (tpmIdle), Ready (after a cmdReady request is taken), Execution (START reads 1) and Completion
// (the response in the data buffer); goIdle returns to Idle from anywhere. Without
// CapCRBIdleBypass a cmdReady request is only taken once the TPM is idle; with it, also from
// Completion. Control writes of a locality that has not been granted are ignored.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "sim/tpm/devices/tpm_device.h"

namespace sim {

inline constexpr uint32_t kCrbDataBufferOffset = 0x80;
inline constexpr size_t kCrbDataBufferBytes = kTpmWindowSize - kCrbDataBufferOffset;

struct CrbTpmOptions {
  bool idle_bypass = false; // CapCRBIdleBypass
  TpmDeviceCosts costs;
  uint64_t locality_grant_us = 0;       // from requestAccess to Granted
  uint64_t cmd_ready_us = 0;            // from the cmdReady request to Ready
  uint64_t go_idle_us = 0;              // from goIdle to Idle
  std::optional<uint32_t> interface_id; // replaces the low half of TPM_CRB_INTF_ID
  bool never_grant_locality = false;    // Granted never sets
  bool cmd_ready_never_taken = false;   // CTRL_REQ bit 0 stays 1 and the TPM stays where it is
  bool idle_never_clears = false;       // tpmIdle reads 1 whatever the state
  bool idle_never_sets = false;         // tpmIdle reads 0 whatever the state
  TpmCompletion completion = TpmCompletion::Normal; // Never: START never clears
};

// The control-area values the module last wrote.
struct CrbControlArea {
  uint32_t cmd_size = 0;
  uint64_t cmd_address = 0;
  uint32_t rsp_size = 0;
  uint64_t rsp_address = 0;
};

class CrbTpm : public TpmDevice {
public:
  CrbTpm(Machine& machine, std::shared_ptr<TpmEngine> engine, CrbTpmOptions options = {});
  // Creates the device and maps it over the TPM window.
  static std::shared_ptr<CrbTpm> Install(Machine& machine, std::shared_ptr<TpmEngine> engine,
                                         CrbTpmOptions options = {});

  CrbTpmOptions& Options() { return options_; }
  bool LocalityGranted() const { return granted_; }

private:
  enum class State : uint8_t { Idle, Ready, Execution, Completion };

  uint64_t ReadWindow(uint32_t offset, unsigned width) override;
  // A control register read whole changes only at the device's next timed event or on a write.
  uint64_t StableWindowUntil(uint32_t offset, unsigned width) override;
  void WriteWindow(uint32_t offset, unsigned width, uint64_t value) override;
  void ResetRegisters() override;
  void Update();
  uint32_t ReadRegister(uint32_t offset);
  void WriteRegister(uint32_t offset, uint32_t value);
  uint32_t InterfaceIdLow() const;
  void RequestCmdReady();
  void Start();
  void Complete(bool cancelled);
  void WriteHalf(uint64_t& field, bool high, uint32_t value);

  CrbTpmOptions options_;
  bool granted_ = false;
  uint64_t grant_at_ = kNever;
  State state_ = State::Idle;
  bool cmd_ready_pending_ = false;
  uint64_t ready_at_ = kNever;
  uint64_t idle_at_ = kNever;
  uint64_t complete_at_ = kNever;
  uint32_t cancel_ = 0;
  CrbControlArea area_;
  std::vector<uint8_t> response_;
  std::array<uint8_t, kCrbDataBufferBytes> buffer_{};
};

} // namespace sim
