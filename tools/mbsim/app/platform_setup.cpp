/*
 * Turns a scenario, with or without a flash image, into a board configuration whose hooks do the
 * Boot Guard work later. The prepare hook fills the flash from the image or the planned
 * structures. The finish hook writes computed digests and snapshots the result into shared state.
 * When Boot Guard is present, a third hook attaches the registers before the first dispatch and
 * may run the startup ACM on that snapshot, so finish has to run before it.
 */
#include "tools/mbsim/app/platform_setup.h"

#include <algorithm>
#include <memory>

#include "sim/bootguard/startup_acm.h"
#include "sim/flash/flash_image.h"
#include "tools/mbsim/app/computed_ibb.h"
#include "tools/mbsim/app/flash_file.h"
#include "tools/mbsim/app/scenario_error.h"

namespace mbsim {

namespace {

// What the flash and the Boot Guard hooks share: the finished flash, which the ACM reads.
struct BootGuardState {
  std::vector<uint8_t> flash;
};

void PrepareFlash(const Scenario& scenario, const std::optional<std::vector<uint8_t>>& image,
                  std::vector<uint8_t>& flash, uint32_t base) {
  if (image) {
    // The image is aligned to the end of the flash: a 4 MiB image in a 16 MiB flash starts at
    // offset 12 MiB. It must not be larger than the flash, which BuildBoardConfig ensures.
    std::copy(image->begin(), image->end(), flash.end() - static_cast<ptrdiff_t>(image->size()));
    return;
  }
  const BootGuardSetup& boot_guard = scenario.boot_guard;
  if (!boot_guard.present || !boot_guard.flash_structures) {
    return;
  }
  sim::FlashImage built(static_cast<uint32_t>(flash.size()));
  try {
    boot_guard.flash.PlaceInto(built);
  } catch (const std::exception& error) {
    throw ScenarioError("/boot_guard", std::string("the Boot Guard structures do not fit the ") +
                                           std::to_string(flash.size()) + "-byte flash at " +
                                           std::to_string(base) + ": " + error.what());
  }
  // Replaces the whole buffer, so nothing the flash held before this point survives.
  flash = built.Bytes();
}

void StartBootGuard(const BootGuardSetup& setup, const BootGuardState& state,
                    sim::BoardHookContext& context) {
  // Works on a copy, so one boot's S3 changes do not leak into the setup used for the next.
  sim::BootGuardPlatform registers = setup.registers;
  if (context.boot.kind == sim::BootKind::S3Resume) {
    registers.SetS3Resume();
  }
  // Applied after SetS3Resume so that PM1 values given by the scenario win over the resume
  // defaults.
  registers.pm1_status = setup.pm1_status.value_or(registers.pm1_status);
  registers.pm1_control = setup.pm1_control.value_or(registers.pm1_control);
  // Comes before the ACM check because the registers are attached even when no ACM runs.
  sim::AttachBootGuardPlatform(context.machine, registers);
  if (!setup.startup_acm) {
    return;
  }
  try {
    // On an S3 resume the ACM only resumes the TPM at its startup locality.
    sim::RunStartupAcm(registers, state.flash, context.tpm);
  } catch (const std::runtime_error& error) {
    throw PlatformHalted(std::string("the processor's startup ACM halted the boot: ") +
                         error.what());
  }
}

} // namespace

sim::BoardConfig BuildBoardConfig(const Scenario& scenario,
                                  const std::optional<std::vector<uint8_t>>& image) {
  sim::BoardConfig config = scenario.board;
  if (image) {
    if (scenario.flash_size_given && image->size() > config.flash.size) {
      throw ScenarioError("/flash/size", "the flash image of " + std::to_string(image->size()) +
                                             " bytes does not fit the flash of " +
                                             std::to_string(config.flash.size) + " bytes");
    }
    // The size grows to fit a larger image but does not shrink for a smaller one.
    config.flash.size = std::max(config.flash.size, image->size());
    // Clears the scenario's descriptor, since the image supplies the whole flash.
    config.flash.descriptor = std::monostate{};
    config.flash.descriptor_pointer = DescriptorPointerOf(*image);
  }
  // Shared ownership keeps the snapshot alive after this function returns and lets both hooks
  // reach the same one.
  auto state = std::make_shared<BootGuardState>();
  config.flash.prepare = [scenario, image](std::vector<uint8_t>& flash, uint32_t base) {
    PrepareFlash(scenario, image, flash, base);
  };
  config.flash.finish = [scenario, image, state](std::vector<uint8_t>& flash, uint32_t) {
    const BootGuardSetup& boot_guard = scenario.boot_guard;
    if (!image && boot_guard.present && boot_guard.flash_structures && boot_guard.computed_ibb) {
      WriteComputedIbbDigests(boot_guard, flash);
    }
    // Taken after the digests are written; an earlier copy would give the ACM the placeholders.
    state->flash = flash;
  };
  if (scenario.boot_guard.present) {
    config.before_first_dispatch = [setup = scenario.boot_guard,
                                    state](sim::BoardHookContext& context) {
      StartBootGuard(setup, *state, context);
    };
  }
  return config;
}

} // namespace mbsim
