// Readers of the parts of a scenario document, each filling its piece of the Scenario.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "tools/mbsim/app/json_fields.h"
#include "tools/mbsim/app/scenario.h"

namespace mbsim {

// An algorithm by its bank name (sha1, sha256, sha384, sha512, sm3_256): its TPM algorithm id.
uint16_t ReadAlgorithm(const JsonValue& value);
pi::Guid ToEfiGuid(const JsonValue::Guid& guid);

// Text of at most N bytes in an N-byte field, zero-filled.
template <size_t N> std::array<uint8_t, N> FixedText(const JsonValue& value) {
  const std::string text = value.String();
  if (text.size() > N) {
    value.Fail("text of " + std::to_string(text.size()) + " bytes does not fit its " +
               std::to_string(N) + "-byte field");
  }
  std::array<uint8_t, N> bytes{};
  std::copy(text.begin(), text.end(), bytes.begin());
  return bytes;
}

void ReadFirmwareDescriptor(const JsonValue& value, sim::DescriptorContents& contents,
                            std::optional<uint32_t>* pointer);
void ReadDescriptorPointerHob(const JsonValue& value, sim::FlashSetup& flash);
void ReadFlash(const JsonValue& value, Scenario& scenario, const std::filesystem::path& base);
void ReadBootGuard(const JsonValue& value, BootGuardSetup& boot_guard);

// The Boot Guard flash structures (scenario_manifests.cpp, scenario_fit.cpp).
void ReadKeyManifest(const JsonValue& value, sim::BootGuardFlash& flash);
void ReadBootPolicyManifest(const JsonValue& value, BootGuardSetup& boot_guard);
// The FIT's entries; signature is the processor's (CPUID leaf 1 EAX), the default of a
// version-0x0200 startup ACM entry's match fields.
void ReadFitEntries(const JsonValue& value, sim::BootGuardFlash& flash, uint32_t signature);
void ReadFitHeader(const JsonValue& value, sim::Fit& header);

} // namespace mbsim
