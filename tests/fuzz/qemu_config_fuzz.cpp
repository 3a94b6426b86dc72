// The QEMU platform ROM's reader of its configuration file: any text is either refused with a
// message naming its line, or read into a configuration that keeps the reader's bounds.

#include <cstdint>
#include <cstring>
#include <string>

#include "platforms/qemu/config/platform_config.h"
#include "platforms/qemu/host/rom_host_seams.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > qemu::config_format::MaxFileBytes) {
    return 0; // the ROM reads no larger file
  }
  qemu::PlatformConfig config{};
  try {
    qemu::ParsePlatformConfig(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size),
                              config);
  } catch (const qemu_test::RomExit& exit) {
    const std::string message = exit.what();
    MB_FUZZ_CHECK(exit.code == qemu::ExitCode::PlatformError, "a refusal is a platform error");
    MB_FUZZ_CHECK(message.rfind("qemurom: error opt/measured-boot/config line ", 0) == 0,
                  "a refusal names the line");
    return 0;
  }
  qemu_test::TakeConsole();
  MB_FUZZ_CHECK(config.TokenCount <= qemu::PlatformConfig::TokenCapacity, "token count");
  MB_FUZZ_CHECK(config.MeasurementCount <= qemu::PlatformConfig::MeasurementCapacity,
                "measurement count");
  for (uint32_t i = 0; i < config.MeasurementCount; ++i) {
    const qemu::ConfiguredMeasurement& m = config.Measurements[i];
    MB_FUZZ_CHECK(m.Pcr <= 23, "PCR index");
    MB_FUZZ_CHECK(m.Length > 0 && m.Length <= sizeof(m.Text), "measured text length");
    MB_FUZZ_CHECK(std::memchr(m.Text, '\n', m.Length) == nullptr, "text within its line");
  }
  return 0;
}
