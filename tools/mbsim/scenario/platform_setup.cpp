#include "tools/mbsim/scenario/platform_setup.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "sim/flash/flash_image.h"
#include "tools/mbsim/error/error.h"
#include "tools/mbsim/scenario/flash_file.h"

namespace mbsim {

namespace {

// A raw descriptor holds whatever bytes the scenario gives; they must fit between its address and
// the end of the flash, which every flash reaches (the smallest starts at 0xFFFC0000).
void CheckRawDescriptor(const sim::DescriptorContents& contents, uint32_t address,
                        const std::string& pointer) {
  const auto* bytes = std::get_if<std::vector<uint8_t>>(&contents);
  const uint64_t room = 0x100000000ull - address;
  if (bytes && bytes->size() > room) {
    throw JsonError(pointer, "a raw descriptor of " + std::to_string(bytes->size()) +
                                 " bytes does not fit the " + std::to_string(room) +
                                 " bytes from its address to the end of the flash");
  }
}

// A startup ACM's bytes are built whole before they are placed: one larger than the flash is
// refused before they are.
void CheckAcmSizes(const sim::BootGuardFlash& structures, size_t flash_size) {
  const auto check = [&](const sim::StartupAcmHeader& acm, const std::string& pointer) {
    if (acm.size_bytes > flash_size) {
      throw JsonError(pointer, "a startup ACM of " + std::to_string(acm.size_bytes) +
                                   " bytes does not fit the " + std::to_string(flash_size) +
                                   "-byte flash");
    }
  };
  check(structures.acm, "/boot_guard/acm/size");
  for (size_t i = 0; i < structures.more_acms.size(); ++i) {
    check(structures.more_acms[i].header, "/boot_guard/more_acms/" + std::to_string(i) + "/size");
  }
}

// The board reports structures that do not fit its flash without naming the scenario's keys:
// they are checked here first, against the flash the board will build.
void CheckBootGuardFlash(const sim::BootGuardFlash& structures, size_t flash_size) {
  CheckAcmSizes(structures, flash_size);
  sim::FlashImage built(static_cast<uint32_t>(flash_size));
  try {
    structures.PlaceInto(built);
  } catch (const std::exception& error) {
    throw JsonError("/boot_guard", std::string("the Boot Guard structures do not fit the ") +
                                       std::to_string(flash_size) + "-byte flash at " +
                                       std::to_string(built.Base()) + ": " + error.what());
  }
  if (!structures.computed_ibb) {
    return;
  }
  const std::vector<sim::IbbSegment>& segments = structures.computed_ibb->ibb.segments;
  for (size_t i = 0; i < segments.size(); ++i) {
    const sim::IbbSegment& segment = segments[i];
    if ((segment.flags & 1) == 0 &&
        (segment.base < built.Base() || uint64_t{segment.base} + segment.size > 0x100000000ull)) {
      throw JsonError("/boot_guard/boot_policy_manifest/ibb/segments/" + std::to_string(i),
                      "a hashed IBB segment lies outside the " + std::to_string(flash_size) +
                          "-byte flash");
    }
  }
}

sim::BootGuardSetup BoardBootGuard(const BootGuardScenario& boot_guard, bool image_given) {
  sim::BootGuardSetup setup = boot_guard.setup;
  if (!boot_guard.flash_structures || image_given) {
    setup.flash.reset();
  }
  return setup;
}

// A TPM that never does what a register wait of the module waits for runs that wait to its
// timeout: in place, tens of thousands to millions of stalls that each store the timer cache into
// flash. So do a command that never completes, a register window that vanishes and a response cut
// short (on the FIFO the module waits for the missing bytes).
bool StallsInPlace(const sim::TpmSetup& tpm) {
  const bool command_stalls = std::any_of(
      tpm.command_faults.begin(), tpm.command_faults.end(), [](const sim::CommandFault& fault) {
        return fault.effect == sim::FaultEffect::NoCompletion ||
               fault.effect == sim::FaultEffect::InterfaceVanishes ||
               fault.effect == sim::FaultEffect::CutShort;
      });
  switch (tpm.interface) {
  case sim::TpmInterfaceKind::Fifo:
    return command_stalls || tpm.fifo.never_grant_locality || tpm.fifo.never_command_ready ||
           tpm.fifo.expect_never_clears || tpm.fifo.completion != sim::TpmCompletion::Normal;
  case sim::TpmInterfaceKind::Crb:
    return command_stalls || tpm.crb.never_grant_locality || tpm.crb.cmd_ready_never_taken ||
           tpm.crb.idle_never_clears || tpm.crb.idle_never_sets ||
           tpm.crb.completion != sim::TpmCompletion::Normal;
  case sim::TpmInterfaceKind::Absent:
    return false;
  }
  return false;
}

} // namespace

sim::BoardConfig BuildBoardConfig(const Scenario& scenario,
                                  std::optional<std::vector<uint8_t>> image) {
  sim::BoardConfig config = scenario.board;
  if (image) {
    if (scenario.flash_size_given && image->size() > config.flash.size) {
      throw JsonError("/flash/size", "the flash image of " + std::to_string(image->size()) +
                                         " bytes does not fit the flash of " +
                                         std::to_string(config.flash.size) + " bytes");
    }
    config.flash.size = std::max(config.flash.size, image->size());
    config.flash.descriptor = std::monostate{};
    config.flash.descriptor_pointer = DescriptorPointerOf(*image);
    config.flash.image = std::move(*image);
  }
  CheckRawDescriptor(config.flash.descriptor, sim::kDescriptorAddress,
                     "/firmware_descriptor/bytes");
  CheckRawDescriptor(config.flash.pointed_descriptor, sim::kPointedDescriptorAddress,
                     "/descriptor_pointer_hob/descriptor/bytes");
  if (StallsInPlace(config.tpm)) {
    config.in_place_write_check = sim::FlashWriteCheck::AtHardwareAccess;
  }
  if (scenario.boot_guard.present) {
    config.boot_guard = BoardBootGuard(scenario.boot_guard, image.has_value());
    if (config.boot_guard->flash) {
      CheckBootGuardFlash(*config.boot_guard->flash, config.flash.size);
    }
  }
  return config;
}

} // namespace mbsim
