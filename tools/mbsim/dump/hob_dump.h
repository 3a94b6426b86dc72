// The dumped-boot record: one boot attempt as a platform prints it on its debug console
// (docs/hob-dump.md), and what mbsim's one report pipeline reads. It holds the boot mode, the
// dispatches and their statuses, the status codes, the final token values, the HOB list and the
// PCR values the platform read from the TPM at the end. `mbsim hobs` reads records from a dump's
// text (hob_dump_reader.h); a simulated run makes them from its attempts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pi/base.h"
#include "sim/board/boot_result.h"
#include "sim/dispatch_pass.h"
#include "sim/eventlog/replay.h"
#include "tools/mbsim/error/error.h"

namespace mbsim {

// The name the HOB-list walk (hob_list.h) throws its refusals by: an mbsim::Error whose message
// begins with where the list was dumped ("boot.txt:12: ...").
using HobDumpError = Error;

// The user-interface name of the measured-boot module's file, as dispatch lines name it.
inline constexpr const char* kModuleUiName = "MeasuredBootPei";

struct DumpDispatch {
  std::string module; // the PEIM's user-interface name
  sim::DispatchPass pass;
  pi::Status status;
  uint64_t stack_bytes; // the dispatch's stack high-water mark
};

struct DumpStatusCode {
  uint32_t type;
  uint32_t value;
  uint32_t instance;
};

struct DumpHobList {
  uint64_t address;
  uint64_t length;                  // in bytes, as the hoblist line declares it
  std::vector<sim::HobRecord> hobs; // walked from the PHIT to the end-of-list HOB
  size_t line = 0;                  // of the hoblist line; 0 for a simulated boot
};

struct DumpedBoot {
  // Where the boot is told: a dump's file, the line of its boot line and its number in that file;
  // a simulated boot has no file and no line, and the number of its boot in the scenario.
  std::string file;
  size_t line = 0;
  unsigned number = 0;
  pi::BootMode boot_mode = 0;
  std::vector<DumpDispatch> dispatches;
  std::vector<DumpStatusCode> status_codes;
  std::map<uint32_t, uint64_t> tokens;         // number -> value; TpmDeviceInstance not here
  std::optional<pi::Guid> tpm_device_instance; // the GUID token 0x1000F points to
  std::optional<DumpHobList> hob_list;
  // The PCR values the platform read from the TPM at the end of the boot, if it read any.
  eventlog::PcrValues pcrs;
  // The value of the end line; none for a boot that a platform reset cut short.
  std::optional<uint64_t> end_code;

  bool S3Resume() const;
  // Data of every GUID HOB of that name, in list order; none without a HOB list.
  std::vector<std::vector<uint8_t>> GuidHobData(const pi::Guid& name) const;
  // "boot.txt line 3"; "boot 2" for a simulated boot.
  std::string Where() const;
  // An error about a line of this boot's file; for a simulated boot an error that the run's
  // scenario names.
  Error ErrorAt(size_t line, std::string problem) const;
};

// A status as the dump writes it, in the 32-bit form of IA-32 (class bits 31 to 29: error, OEM,
// PI range) or the 64-bit form of x64 (bits 63 to 61), as this platform's EFI_STATUS; none for a
// 64-bit value whose code does not fit the 32-bit form.
std::optional<pi::Status> StatusFromDump(uint64_t value);
// The 32-bit form, as an IA-32 platform prints it.
uint32_t StatusToDump(pi::Status status);

} // namespace mbsim
