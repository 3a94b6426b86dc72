// A TPM 2.0 behind the PTP FIFO register set of locality 0 (or the TIS 1.3 variant, which does not
// implement TPM_INTERFACE_ID and reads all ones there). The command life cycle is Idle, Ready
// (commandReady), Reception (Expect while bytes are missing), Execution (after tpmGo) and
// Completion (dataAvail while response bytes remain); writing commandReady at any point drops the
// command and returns to Ready. Register state is only visible to the active locality.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "sim/tpm/devices/tpm_device.h"

namespace sim {

enum class FifoVariant : uint8_t { Ptp, Tis13 };

struct FifoTpmOptions {
  FifoVariant variant = FifoVariant::Ptp;
  TpmDeviceCosts costs;
  uint64_t locality_grant_us = 0; // from requestUse to activeLocality
  uint64_t command_ready_us = 0;  // from the commandReady request to commandReady
  // burstCount values in turn: each is offered once the previous one is used up (a 0 is offered
  // for one read of the burst count). Afterwards every burst is burst_after. A burst is never
  // larger than the room left for the command or the response bytes left.
  std::vector<uint16_t> bursts;
  uint16_t burst_after = 64;
  std::optional<uint32_t> interface_id;    // replaces TPM_INTERFACE_ID
  std::optional<uint32_t> intf_capability; // replaces TPM_INTF_CAPABILITY
  bool never_grant_locality = false;       // activeLocality never sets
  bool never_command_ready = false;        // commandReady never sets
  bool expect_never_clears = false;        // Expect stays set once a byte has arrived
  TpmCompletion completion = TpmCompletion::Normal;
};

class FifoTpm : public TpmDevice {
public:
  FifoTpm(Machine& machine, std::shared_ptr<TpmEngine> engine, FifoTpmOptions options = {});
  // Creates the device and maps it over the TPM window.
  static std::shared_ptr<FifoTpm> Install(Machine& machine, std::shared_ptr<TpmEngine> engine,
                                          FifoTpmOptions options = {});

  FifoTpmOptions& Options() { return options_; }
  bool LocalityActive() const { return locality_active_; }

private:
  enum class State : uint8_t { Idle, Ready, Reception, Execution, Completion };
  static constexpr size_t kFifoBufferSize = 4096;

  uint64_t ReadWindow(uint32_t offset, unsigned width) override;
  // TPM_ACCESS, TPM_STS and the burst count (while no burst is to be offered) change only at the
  // device's next timed event or on a write.
  uint64_t StableWindowUntil(uint32_t offset, unsigned width) override;
  void WriteWindow(uint32_t offset, unsigned width, uint64_t value) override;
  void ResetRegisters() override;
  void Update();
  uint8_t ReadByte(uint32_t offset);
  void WriteByte(uint32_t offset, uint8_t value);
  uint8_t StatusByte() const;
  uint8_t BurstByte(unsigned index);
  uint16_t BurstLimit() const;
  bool ExpectSet() const;
  void WriteStatus(uint8_t value);
  void WriteData(uint8_t value);
  uint8_t ReadData();
  void Cancel();

  FifoTpmOptions options_;
  bool locality_active_ = false;
  uint64_t grant_at_ = kNever;
  State state_ = State::Idle;
  uint64_t ready_at_ = kNever;
  uint64_t complete_at_ = kNever;
  std::vector<uint8_t> command_;
  std::vector<uint8_t> response_;
  size_t response_read_ = 0;
  uint16_t burst_ = 0;
  size_t next_burst_ = 0;
};

} // namespace sim
