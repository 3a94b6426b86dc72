// What the FIFO and CRB device models share: the register window they are mapped at, the engine
// that executes their commands, their costs in virtual time and the log of exchanged commands.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "sim/machine.h"
#include "sim/tpm/faults/command_faults.h"
#include "sim/tpm/tpm_engine.h"

namespace sim {

inline constexpr uint32_t kTpmWindowBase = 0xFED40000;
inline constexpr uint64_t kTpmWindowSize = 0x1000;

// Default costs: one register access takes a microsecond at the default 2.4 GHz counter, a
// command executes in half a millisecond.
inline constexpr uint64_t kDefaultTpmAccessTicks = 2400;
inline constexpr uint64_t kDefaultTpmCommandUs = 500;

struct TpmDeviceCosts {
  uint64_t access_ticks = kDefaultTpmAccessTicks; // charged by the machine per register access
  uint64_t command_us = kDefaultTpmCommandUs;     // from the start of a command to its response
};

// How a started command finishes.
enum class TpmCompletion : uint8_t {
  Normal,          // after the command delay, or at once when cancelled
  OnlyAfterCancel, // never by itself; a cancel completes it with the engine's response
  Never,           // neither by itself nor on cancel
};

// One command as the device exchanged it.
struct TpmExchange {
  uint8_t locality;
  std::vector<uint8_t> command;
  std::vector<uint8_t> response;
  bool cancelled;       // completed because the cancel request arrived
  uint64_t start_ticks; // virtual time at which the device was told to execute it
};

class TpmDevice : public MmioRegion {
public:
  TpmDevice(Machine& machine, std::shared_ptr<TpmEngine> engine);

  // The register window; once the interface has vanished it reads all ones and ignores writes.
  uint64_t Read(uint32_t offset, unsigned width) final;
  void Write(uint32_t offset, unsigned width, uint64_t value) final;
  // A vanished interface promises nothing: its reads are the fault's, not the device's.
  uint64_t StableUntil(uint32_t offset, unsigned width) final;

  const std::vector<TpmExchange>& Exchanges() const { return exchanges_; }
  // A platform power cycle: the registers return to their power-on state, a vanished interface
  // returns and the engine is reset.
  void PowerCycle();
  // The command faults whose interface effects this device carries out (faulting_engine.h).
  void SetCommandFaults(std::shared_ptr<CommandFaults> faults) { faults_ = std::move(faults); }

protected:
  static constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

  virtual uint64_t ReadWindow(uint32_t offset, unsigned width) = 0;
  virtual void WriteWindow(uint32_t offset, unsigned width, uint64_t value) = 0;
  // Until when a register of the window keeps its value unless written (0: no promise).
  virtual uint64_t StableWindowUntil(uint32_t, unsigned) { return 0; }
  virtual void ResetRegisters() = 0;
  // Runs a complete command through the engine and logs it. A command shorter than its header is
  // answered by the device itself with TPM_RC_COMMAND_SIZE; the engine never sees it.
  std::vector<uint8_t> Execute(uint8_t locality, std::span<const uint8_t> command);
  // A command fault withheld the completion of the last command executed: it never completes,
  // not even on a cancel.
  bool CompletionWithheld() const { return completion_withheld_; }
  void MarkLastCancelled();
  uint64_t Now() const { return machine_.Ticks(); }
  // The virtual time us microseconds from now.
  uint64_t After(uint64_t us) const { return Now() + machine_.TicksFromMicroseconds(us); }
  void ReportFault(const char* what);

  Machine& machine_;

private:
  std::shared_ptr<TpmEngine> engine_;
  std::shared_ptr<CommandFaults> faults_;
  std::vector<TpmExchange> exchanges_;
  bool vanished_ = false;
  bool completion_withheld_ = false;
};

// Maps device over the TPM window with its cost per register access.
void MapTpmWindow(Machine& machine, std::shared_ptr<MmioRegion> device, uint64_t access_ticks);

// Reads the big-endian commandSize or responseSize field of a header held in bytes.
uint32_t HeaderSizeField(std::span<const uint8_t> bytes);

} // namespace sim
