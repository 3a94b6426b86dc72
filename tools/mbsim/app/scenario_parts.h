// Readers of the parts of a scenario document, each filling its piece of the Scenario.
#pragma once

#include <cstdint>

#include "app/json_fields.h"
#include "app/scenario.h"

namespace mbsim {

// An algorithm by its bank name (sha1, sha256, sha384, sha512, sm3_256): its TPM algorithm id.
uint16_t ReadAlgorithm(const JsonValue& value);
EFI_GUID ToEfiGuid(const JsonValue::Guid& guid);

void ReadFirmwareDescriptor(const JsonValue& value, sim::DescriptorContents& contents,
                            std::optional<uint32_t>* pointer);
void ReadDescriptorPointerHob(const JsonValue& value, sim::FlashSetup& flash);
void ReadFlash(const JsonValue& value, Scenario& scenario, const std::filesystem::path& base);
void ReadBootGuard(const JsonValue& value, BootGuardSetup& boot_guard);

} // namespace mbsim
