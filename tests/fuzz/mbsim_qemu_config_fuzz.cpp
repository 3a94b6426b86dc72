// mbsim --qemu-config on any scenario text: a scenario mbsim accepts is either refused by the
// QEMU platform with a JSON pointer and its reason, or becomes a configuration that the ROM's own
// reader takes without a complaint and reads back to the platform's tokens and measurements.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platforms/qemu/config/platform_config.h"
#include "platforms/qemu/host/rom_host_seams.h"
#include "tests/fuzz/fuzz_check.h"
#include "tools/mbsim/error/error.h"
#include "tools/mbsim/qemu/qemu_config_text.h"
#include "tools/mbsim/qemu/qemu_platform.h"
#include "tools/mbsim/scenario/scenario_file.h"

namespace {

qemu::PlatformConfig config;

// The scenario the text describes, or none when mbsim refuses it; no default scenario, with its
// Boot Guard structures, is made before the reader's.
std::optional<mbsim::Scenario> Read(std::string_view text) {
  try {
    return mbsim::ReadScenarioText(text, "fuzz.json", "/nonexistent");
  } catch (const mbsim::Error&) {
    return std::nullopt;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<mbsim::Scenario> scenario = Read(text);
  if (!scenario) {
    return 0;
  }
  mbsim::qemu::QemuPlatform platform;
  try {
    platform = mbsim::qemu::QemuPlatformOf(nlohmann::json::parse(text), *scenario);
  } catch (const mbsim::Error& error) {
    MB_FUZZ_CHECK(error.pointer().starts_with("/"), "a refusal names the key's pointer");
    MB_FUZZ_CHECK(error.problem().starts_with("the QEMU platform cannot "),
                  "a refusal says what the QEMU platform cannot do");
    return 0;
  }
  const std::string written = mbsim::qemu::RomConfigText(platform);
  MB_FUZZ_CHECK(written.size() <= qemu::config_format::MaxFileBytes, "the ROM reads the file");
  try {
    qemu::ParsePlatformConfig(written.data(), static_cast<uint32_t>(written.size()), config);
  } catch (const qemu_test::RomExit&) {
    MB_FUZZ_CHECK(false, "the ROM refuses what mbsim wrote");
  }
  qemu_test::TakeConsole();
  MB_FUZZ_CHECK(config.TokenCount == platform.tokens.size(), "every token read back");
  for (uint32_t i = 0; i < config.TokenCount; ++i) {
    MB_FUZZ_CHECK(config.Tokens[i].Number == platform.tokens[i].number &&
                      config.Tokens[i].Value == platform.tokens[i].value,
                  "each token read back as written");
  }
  MB_FUZZ_CHECK(config.Tpm == platform.tpm_declared && config.Crypto == platform.crypto &&
                    config.S3 == platform.s3,
                "the declared TPM, the crypto service and the S3 plan read back");
  MB_FUZZ_CHECK(config.MeasurementCount == platform.measurements.size(),
                "every measurement read back");
  for (uint32_t i = 0; i < config.MeasurementCount; ++i) {
    const qemu::ConfiguredMeasurement& m = config.Measurements[i];
    MB_FUZZ_CHECK(m.Pcr == platform.measurements[i].pcr &&
                      m.EventType == platform.measurements[i].event_type &&
                      std::string_view(m.Text, m.Length) == platform.measurements[i].text,
                  "each measurement read back as written");
  }
  MB_FUZZ_CHECK(mbsim::qemu::QemuSettingsText(platform).starts_with("tpm-device "),
                "QEMU's settings name the TPM device");
  return 0;
}
