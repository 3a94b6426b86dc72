// A HOB-list dump as a platform prints it on its debug console (docs/hob-dump.md): for each boot,
// its boot mode, the module's dispatches, the status codes, the final token values, the bytes of
// the HOB list and the PCR values the platform read from the TPM at the end.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pi/base.h"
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
  uint64_t length;            // as the hoblist line declares it
  std::vector<uint8_t> bytes; // every hob line's bytes, in offset order
  size_t line;                // of the hoblist line
};

struct DumpBoot {
  std::string file;
  size_t line = 0;     // of the boot line
  unsigned number = 0; // as the file counts its boots, from 1
  pi::BootMode boot_mode = 0;
  std::vector<DumpDispatch> dispatches;
  std::vector<DumpStatusCode> status_codes;
  std::map<uint32_t, uint64_t> tokens;         // number -> value; TpmDeviceInstance not here
  std::optional<pi::Guid> tpm_device_instance; // the GUID token 0x1000F points to
  std::optional<DumpHobList> hob_list;
  eventlog::PcrValues pcrs;
  // The value of the end line; none for a boot that a platform reset cut short.
  std::optional<uint64_t> end_code;

  // "boot.txt line 3".
  std::string Where() const;
};

// A status as the dump writes it, in the 32-bit form of IA-32 (class bits 31 to 29: error, OEM,
// PI range) or the 64-bit form of x64 (bits 63 to 61), as this platform's EFI_STATUS; none for a
// 64-bit value whose code does not fit the 32-bit form.
std::optional<pi::Status> StatusFromDump(uint64_t value);
// The 32-bit form, as an IA-32 platform prints it.
uint32_t StatusToDump(pi::Status status);

} // namespace mbsim
