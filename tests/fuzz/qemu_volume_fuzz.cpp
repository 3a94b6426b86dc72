// The QEMU platform ROM's dispatcher side of its firmware volume, over the format readers: any
// volume is either refused with a message, or yields PEIMs whose image sections lie inside the
// volume at their flash addresses, and whose images are either refused or checked in place and
// loaded and relocated inside their memory.

#include <cstdint>
#include <string>
#include <vector>

#include "platforms/qemu/dispatch/firmware_volume.h"
#include "platforms/qemu/dispatch/image_loader.h"
#include "platforms/qemu/host/rom_host_seams.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr uint32_t kVolumeAddress = 0xFFFC0000;
constexpr uint32_t kMemoryAddress = 0x02800000;

bool Refused(const qemu_test::RomExit& exit) {
  const std::string message = exit.what();
  return exit.code == qemu::ExitCode::PlatformError &&
         message.find("qemurom: error ") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x20000) {
    return 0; // the ROM's volume region
  }
  const std::vector<uint8_t> volume(data, data + size);
  qemu::PeimFile peims[qemu::PeimCapacity];
  uint32_t count = 0;
  try {
    count = qemu::FindPeims(volume.data(), static_cast<uint32_t>(size), kVolumeAddress, peims);
  } catch (const qemu_test::RomExit& exit) {
    MB_FUZZ_CHECK(Refused(exit), "a refused volume says why");
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const qemu::PeimFile& peim = peims[i];
    MB_FUZZ_CHECK(peim.Image.Data == volume.data() + peim.Image.Origin && peim.Image.Size <= size &&
                      peim.Image.Origin <= size - peim.Image.Size,
                  "the image section lies inside the volume");
    MB_FUZZ_CHECK(peim.ImageAddress == kVolumeAddress + peim.Image.Origin,
                  "the image's flash address is not where it lies in the volume");
    try {
      qemu::ImageInPlace(peim);
    } catch (const qemu_test::RomExit& exit) {
      MB_FUZZ_CHECK(Refused(exit), "a refused image says why");
    }
    std::vector<uint8_t> memory(0x40000);
    try {
      const qemu::LoadedImage image =
          qemu::LoadImageIntoMemory(peim, memory.data(), memory.size(), kMemoryAddress);
      MB_FUZZ_CHECK(image.Size <= memory.size(), "the loaded image fits its memory");
    } catch (const qemu_test::RomExit& exit) {
      MB_FUZZ_CHECK(Refused(exit), "a refused image says why");
    }
  }
  qemu_test::TakeConsole();
  return 0;
}
