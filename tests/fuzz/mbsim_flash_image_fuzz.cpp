// A flash image as mbsim takes it from the user: the board configuration built around it for the
// built-in scenario (the firmware descriptors, the pointer and the Boot Guard structures placed
// over it) and the flash the board maps. It is accepted, or refused as mbsim refuses it
// (an mbsim::Error naming /flash or /boot_guard); nothing else escapes, aborts or trips a
// sanitizer.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "sim/board/board_flash.h"
#include "tests/fuzz/fuzz_check.h"
#include "tools/mbsim/error/error.h"
#include "tools/mbsim/scenario/flash_file.h"
#include "tools/mbsim/scenario/platform_setup.h"
#include "tools/mbsim/scenario/scenario.h"

namespace {

// The flash of the last input: its storage serves the next one.
std::vector<uint8_t> flash;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > mbsim::kMaxFlashImageSize) {
    return 0; // refused by ReadFlashImage before anything reads the bytes
  }
  try {
    const sim::BoardConfig config =
        mbsim::BuildBoardConfig(mbsim::DefaultScenario(), std::vector<uint8_t>(data, data + size));
    sim::BuildFlashImage(config, flash);
    MB_FUZZ_CHECK(flash.size() >= size, "the board's flash lost part of the image");
    (void)mbsim::DescriptorPointerOf(flash);
  } catch (const mbsim::Error& error) {
    const std::string pointer = error.pointer();
    MB_FUZZ_CHECK(pointer.starts_with("/flash") || pointer.starts_with("/boot_guard"),
                  "an image refused for something other than the flash");
  }
  return 0;
}
