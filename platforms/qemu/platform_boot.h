#pragma once

// One start of the platform, from RomStart to the end of the QEMU run or a platform reset.

namespace qemu {

[[noreturn]] void RunPlatformBoot();

} // namespace qemu
