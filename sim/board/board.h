// A simulated platform built from a BoardConfig, running the module through its boots: a normal
// boot is the in-place dispatch, permanent memory, the memory dispatch, other modules'
// measurements and the end of PEI; an S3 resume is one in-place dispatch; a cold reset from the
// module power-cycles the TPM and starts the boot again on a fresh PEI Foundation. On a Boot
// Guard platform the startup ACM acts on the TPM at every power-on before the first dispatch.
#pragma once

#include <memory>
#include <vector>

#include "sim/board/board_config.h"
#include "sim/board/boot_result.h"
#include "sim/eventlog/event.h"
#include "sim/machine.h"
#include "sim/tpm/devices/tpm_device.h"
#include "sim/tpm/engine/recording_engine.h"
#include "sim/tpm/faults/command_faults.h"

namespace sim {

// {F894643D-C449-42D1-8EA8-85BDD8C65BDE}: EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI.
inline constexpr pi::Guid kPermanentMemoryInstalledPpiGuid = {
    0xF894643D, 0xC449, 0x42D1, {0x8E, 0xA8, 0x85, 0xBD, 0xD8, 0xC6, 0x5B, 0xDE}};

class Board {
public:
  explicit Board(BoardConfig config);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // Runs every boot of the configuration in order. Throws PlatformHalted when the startup ACM
  // stops a boot.
  RunResult Run();
  // Runs one more boot (with its attempts after resets); the attempts are appended to results.
  void RunBoot(const BootPlan& boot, size_t index, std::vector<BootResult>& results);

  Machine& GetMachine() { return machine_; }
  // The TPM itself (commands sent here are not recorded).
  TpmEngine& Tpm() { return *engine_; }
  const BoardConfig& Config() const { return config_; }
  // The platform of the last attempt, alive until the next one starts.
  PeiFoundation* Foundation() { return platform_ ? platform_->foundation.get() : nullptr; }
  ConfigStore* Store() { return platform_ ? platform_->config.get() : nullptr; }
  CryptoServices* Crypto() { return platform_ ? platform_->crypto.get() : nullptr; }

private:
  struct Platform {
    std::unique_ptr<PeiFoundation> foundation;
    std::unique_ptr<ConfigStore> config;
    std::unique_ptr<CryptoServices> crypto;
    ~Platform();
  };

  void BuildFlash();
  void BuildTpm();
  void StartPlatform(const BootPlan& boot);
  // False when the attempt ended in a reset.
  bool RunAttempt(const BootPlan& boot, BootResult& result);
  bool Dispatch(DispatchPass pass, BootResult& result);
  void RunMeasurements(BootResult& result);
  void SaveTokens();
  void Finish(BootResult& result, size_t faults_before, size_t commands_before);

  BoardConfig config_;
  Machine machine_;
  MachineBinding binding_{machine_};
  std::shared_ptr<TpmEngine> engine_;
  std::shared_ptr<RecordingEngine> recorder_;
  std::shared_ptr<CommandFaults> command_faults_;
  std::shared_ptr<TpmDevice> device_;
  std::shared_ptr<const RomRegion> flash_; // built once, before the first boot (board_flash.h)
  std::unique_ptr<Platform> platform_;
  TokenValues tokens_;
  pi::EFI_PEI_PPI_DESCRIPTOR permanent_memory_descriptor_{};
  pi::EFI_PEI_PPI_DESCRIPTOR end_of_pei_descriptor_{};
};

// A boot's event log as the event-log library reads its EventLogAgileHob and EventLogSha1Hob
// records, in HOB order. Throws eventlog::EventLogError for a malformed record.
std::vector<eventlog::Event> EventLog(const BootResult& boot);
std::vector<eventlog::Sha1Event> Sha1EventLog(const BootResult& boot);

} // namespace sim
