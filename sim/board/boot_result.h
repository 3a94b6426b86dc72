// What a run of the board observed, boot by boot: plain values that outlive the platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/board_config.h"
#include "sim/dispatch_pass.h"
#include "sim/pei_foundation.h"
#include "sim/tpm/engine/recording_engine.h"

namespace sim {

struct DispatchRecord {
  DispatchPass pass;
  std::optional<pi::Status> status; // none when the dispatch ended in a platform reset
  std::vector<pi::Guid> ppis_installed;
  uint64_t start_us = 0; // virtual time at the entry
  uint64_t end_us = 0;   // virtual time at the return (or the reset)
};

struct HobRecord {
  uint16_t type;
  std::optional<pi::Guid> name; // GUID HOBs
  std::vector<uint8_t> data;    // GUID HOBs: the data part; others: the bytes after the header
};

struct MeasurementRecord {
  size_t index; // into BoardConfig::measurements
  pi::Status status;
};

// One attempt at a boot: a boot that the module resets is attempted again.
struct BootResult {
  size_t boot = 0;      // index into BoardConfig::boots
  unsigned attempt = 0; // 0 first, 1 after the first reset, ...
  BootKind kind = BootKind::Normal;
  std::vector<DispatchRecord> dispatches;
  std::vector<MeasurementRecord> measurements;
  bool end_of_pei = false;     // EFI_PEI_END_OF_PEI_PHASE_PPI installed
  bool ended_by_reset = false; // the module reset the platform
  std::vector<pi::Guid> ppis;  // installed at the end, in order
  std::vector<HobRecord> hobs;
  std::vector<StatusCodeRecord> status_codes;
  std::vector<NotificationRecord> notifications; // the module's and other modules', in order
  std::vector<CommandRecord> tpm_commands;
  TokenValues tokens; // at the end
  uint64_t start_us = 0;
  uint64_t end_us = 0;
  std::vector<std::string> faults;

  // Data of every GUID HOB of that name, in list order.
  std::vector<std::vector<uint8_t>> GuidHobData(const pi::Guid& name) const;
  bool HasPpi(const pi::Guid& guid) const;
};

struct RunResult {
  std::vector<BootResult> boots;
  bool Faulted() const;
};

} // namespace sim
