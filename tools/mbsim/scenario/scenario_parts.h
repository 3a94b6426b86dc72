// The from_json functions that map the parts of a validated scenario document onto the Scenario,
// and the readers of parts that need more than their own value (the interface a TPM key applies
// to, the processor a FIT entry matches, the folder a flash image's name starts from). A target
// keeps its default for every key the document leaves out.
#pragma once

#include <cstdint>
#include <filesystem>

#include "tools/mbsim/scenario/json_fields.h"
#include "tools/mbsim/scenario/scenario.h"

namespace sim {

void from_json(const nlohmann::json& value, BootPlan& plan);
void from_json(const nlohmann::json& value, TokenValues& tokens);
void from_json(const nlohmann::json& value, TpmSetup& tpm);
void from_json(const nlohmann::json& value, CryptoSetup& crypto);
void from_json(const nlohmann::json& value, ModuleMeasurement& measurement);
void from_json(const nlohmann::json& value, DescriptorVersion& version);
void from_json(const nlohmann::json& value, DescriptorComponent& component);
void from_json(const nlohmann::json& value, IbbSegment& segment);
void from_json(const nlohmann::json& value, AcmProcessorMatch& match);
void from_json(const nlohmann::json& value, Fit& header);

} // namespace sim

namespace mbsim {

void from_json(const nlohmann::json& value, BootGuardScenario& boot_guard);

void ReadBoots(const Json& value, std::vector<sim::BootPlan>& boots);
void ReadFoundation(const Json& value, sim::BoardConfig& board);
// A descriptor's contents; pointer, where the descriptor has one, receives its "pointer".
void ReadFirmwareDescriptor(const Json& value, sim::DescriptorContents& contents,
                            std::optional<uint32_t>* pointer);
void ReadDescriptorPointerHob(const Json& value, sim::FlashSetup& flash);
void ReadFlash(const Json& value, Scenario& scenario, const std::filesystem::path& base);

// The Boot Guard flash structures (scenario_manifests.cpp, scenario_fit.cpp).
void ReadKeyManifest(const Json& value, sim::BootGuardFlash& flash);
void ReadBootPolicyManifest(const Json& value, BootGuardScenario& boot_guard);
// The FIT's entries; signature is the processor's (CPUID leaf 1 EAX), the default of a
// version-0x0200 startup ACM entry's match fields.
void ReadFitEntries(const Json& value, sim::BootGuardFlash& flash, uint32_t signature);

} // namespace mbsim
