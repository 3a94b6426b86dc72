/*
 * Maps a stateless region over the TPM window whose answers depend on nothing but the access
 * width.
 */
#include "sim/tpm/devices/absent_tpm.h"

namespace sim {

std::shared_ptr<AbsentTpm> AbsentTpm::Install(Machine& machine, uint64_t access_ticks) {
  auto device = std::make_shared<AbsentTpm>();
  MapTpmWindow(machine, device, access_ticks);
  return device;
}

uint64_t AbsentTpm::Read(uint32_t, unsigned width) {
  // A shift by 64 would be undefined, so width 8 is handled apart; width 2 gives 0xFFFF.
  return width >= 8 ? ~0ull : (1ull << (8 * width)) - 1;
}

} // namespace sim
