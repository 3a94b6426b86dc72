// A scenario: the platform mbsim simulates and the boots it runs, read from one JSON document
// (docs/scenario.schema.json states every key, docs/scenario.md describes them). The board's own
// settings are a sim::BoardConfig; the Boot Guard registers, the startup ACM and the Boot Guard
// flash structures come beside it and become the board's Boot Guard setup (platform_setup.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/board/board_config.h"
#include "sim/bootguard/boot_guard_board.h"
#include "sim/bootguard/boot_guard_platform.h"
#include "sim/flash/boot_guard_flash.h"

namespace mbsim {

// The scenario's Boot Guard: whether the processor has the facility, whether the flash carries
// its structures, and the board's Boot Guard setup, whose flash always holds the structures the
// scenario describes (platform_setup drops them where the flash does not carry them).
struct BootGuardScenario {
  // False: a processor without the facility (MSR 0x13A reads 0, no Boot Guard structures).
  bool present = true;
  // The FIT, ACM, Key Manifest and Boot Policy Manifest are built into the flash (unless a flash
  // image supplies the flash).
  bool flash_structures = true;
  sim::BootGuardSetup setup;

  sim::BootGuardFlash& Flash() { return *setup.flash; }
  const sim::BootGuardFlash& Flash() const { return *setup.flash; }
};

struct Scenario {
  std::string description;
  sim::BoardConfig board; // its Boot Guard and flash image are set by platform_setup
  BootGuardScenario boot_guard;
  // A flash image that supplies the whole flash (FIT, ACM, manifests, descriptor); absolute, or
  // relative to the scenario's folder as written.
  std::optional<std::filesystem::path> flash_image;
  // Whether the scenario set the flash size itself (an image must then fit in it).
  bool flash_size_given = false;
};

// Reads a scenario document: validates it against the scenario schema (scenario_schema.h), then
// maps it onto the built-in platform, every key left out keeping its default. Throws
// an mbsim::Error naming the key's JSON pointer. base is the folder that relative paths in the
// scenario start from.
Scenario ParseScenario(const nlohmann::json& document, const std::filesystem::path& base);

// The built-in platform: a normal boot with Boot Guard measured boot, a TPM 2.0 with SHA-1 and
// SHA-256 banks on the FIFO interface, a layout-4 firmware descriptor and two measurements made
// by other modules. Made once per process; a scenario read from a file starts as a copy of it.
const Scenario& DefaultScenario();

} // namespace mbsim
