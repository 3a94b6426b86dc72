#include "sim/bootguard/boot_guard_board.h"

#include <memory>
#include <utility>
#include <vector>

namespace sim {

void AddBootGuard(BoardConfig& config, BootGuardSetup setup) {
  const auto shared = std::make_shared<const BootGuardSetup>(std::move(setup));
  const auto image = std::make_shared<std::vector<uint8_t>>();

  config.flash.prepare = [previous = std::move(config.flash.prepare), shared,
                          image](std::vector<uint8_t>& bytes, uint32_t base) {
    if (previous) {
      previous(bytes, base);
    }
    FlashImage flash(std::move(bytes));
    shared->flash.PlaceInto(flash);
    bytes = flash.Bytes();
    *image = bytes;
  };

  config.before_first_dispatch = [previous = std::move(config.before_first_dispatch), shared,
                                  image](BoardHookContext& context) {
    if (previous) {
      previous(context);
    }
    BootGuardPlatform platform = shared->platform;
    if (context.boot.kind == BootKind::S3Resume) {
      platform.SetS3Resume();
    }
    AttachBootGuardPlatform(context.machine, platform);
    RunStartupAcm(platform, *image, context.tpm);
  };
}

} // namespace sim
