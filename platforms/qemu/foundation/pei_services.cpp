#include "platforms/qemu/foundation/pei_services.h"

#include "platforms/qemu/exceptions.h"
#include "platforms/qemu/memory_helpers.h"
#include "platforms/qemu/memory_map.h"

namespace qemu {
namespace {

// The foundation lives in zeroed data and is built when the platform starts: the ROM has no
// initialised writable data and runs no static constructors.
alignas(Foundation) constinit uint8_t foundationBytes[sizeof(Foundation)]{};
constinit Foundation* foundation = nullptr;

} // namespace

void StartFoundation(pi::BootMode bootMode) {
  foundation = new (foundationBytes) Foundation(TemporaryRamBase, TemporaryRamSize, bootMode);
  PublishServicesPointer(foundation->Core.Services());
}

Foundation& TheFoundation() {
  return *foundation;
}

const pi::EFI_PEI_SERVICES** ServicesPointer() {
  return foundation->Core.Services();
}

} // namespace qemu
