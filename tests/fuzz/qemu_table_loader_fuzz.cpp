// The QEMU platform ROM's run of QEMU's linker/loader and its search for the TPM2 table's log
// area, then the log written there. The input: a 16-bit little-endian script length, the script,
// then the bytes of etc/acpi/rsdp (its first 36) and etc/acpi/tables (the rest); etc/tpm/log is
// 4 KiB of zeros. Every input is refused with a message naming the loader's command or the ACPI
// tables, or places its files inside the reserved area and finds a log area inside them, which
// the log fills no further than its end marker.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/hob_builder.h"
#include "platforms/qemu/acpi/table_loader.h"
#include "platforms/qemu/acpi/tpm2_table.h"
#include "platforms/qemu/handoff/event_log_area.h"
#include "platforms/qemu/host/rom_host_seams.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/platforms/qemu/loader_script.h"

namespace {

constexpr uint32_t AreaAddress = 0x7F00000;
constexpr uint32_t AreaSize = 0x10000;
constexpr size_t RsdpBytes = 36;

bool Refused(const qemu::HandoffError& error, const char* subject) {
  if (!error) {
    return false;
  }
  try {
    qemu::RefuseHandoff(error);
  } catch (const qemu_test::RomExit& exit) {
    MB_FUZZ_CHECK(exit.code == qemu::ExitCode::PlatformError, "a refusal is a platform error");
    const std::string line = exit.what();
    MB_FUZZ_CHECK(line.rfind(std::string("qemurom: error ") + subject, 0) == 0,
                  "a refusal names what it refuses");
  }
  return true;
}

bool Inside(uint64_t address, uint64_t size) {
  return address >= AreaAddress && size <= AreaSize && address - AreaAddress <= AreaSize - size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  const size_t scriptSize = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
  if (scriptSize > 4096) {
    return 0; // the ROM reads no longer script
  }
  const uint8_t* script = data + 2;
  const uint8_t* rest = script + scriptSize;
  const size_t restSize = size - 2 - scriptSize;
  const size_t rsdpSize = std::min(restSize, RsdpBytes);
  qemu_test::FakeFwCfg fwCfg;
  fwCfg.files["etc/acpi/rsdp"].assign(rest, rest + rsdpSize);
  fwCfg.files["etc/acpi/tables"].assign(rest + rsdpSize, rest + restSize);
  fwCfg.files["etc/tpm/log"].assign(4096, 0);

  std::vector<uint8_t> ram(AreaSize + 1, 0);
  ram[AreaSize] = 0x5A; // a guard byte past the area
  const qemu::RamWindow window{ram.data(), AreaAddress, AreaSize};
  qemu::LoadedFiles loaded;
  if (Refused(qemu::RunTableLoader(script, static_cast<uint32_t>(scriptSize), fwCfg.Source(),
                                   window, loaded),
              "etc/table-loader command ")) {
    return 0;
  }
  MB_FUZZ_CHECK(loaded.Used <= AreaSize, "the files fit the area");
  for (uint32_t i = 0; i < loaded.Count; ++i) {
    const qemu::LoadedFile& file = loaded.Files[i];
    MB_FUZZ_CHECK(Inside(file.Address, file.Size), "a file lies inside the area");
    MB_FUZZ_CHECK(file.Bytes == ram.data() + (file.Address - AreaAddress), "bytes at its address");
  }
  qemu::LogArea area;
  if (Refused(qemu::FindLogArea(loaded, area), "ACPI tables: ")) {
    return 0;
  }
  MB_FUZZ_CHECK(ram[AreaSize] == 0x5A, "nothing written past the area");
  if (area.Bytes == nullptr) {
    return 0;
  }
  MB_FUZZ_CHECK(Inside(area.Address, area.Size), "the log area lies inside the area");
  std::vector<uint8_t> hobMemory(0x1000);
  foundation::HobBuilder hobs(hobMemory.data(), 0x1000, pi::BOOT_WITH_FULL_CONFIGURATION, {});
  uint32_t logSize = 0;
  if (!Refused(qemu::WriteEventLogArea(hobs.Phit(), hobs.Length(), pi::BankSha256, area.Bytes,
                                       area.Size, logSize),
               "event log: ")) {
    MB_FUZZ_CHECK(logSize + qemu::LogAreaEndMarkerSize <= area.Size, "the end marker stays");
  }
  MB_FUZZ_CHECK(ram[AreaSize] == 0x5A, "nothing written past the area");
  return 0;
}
