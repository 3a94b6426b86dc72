// Register polls: one read, then a 30-microsecond stall, until the bits match or the nominal time
// runs out. Time is counted (30 per read), not measured; counting down the remaining time keeps a
// timeout near the top of the u32 range from wrapping.
#include "peim/arch/hw.h"
#include "peim/tpm/transport/stall_timer.h"
#include "peim/tpm/transport/tpm_transport.h"

namespace {

template <typename Value, Value (*Read)(UINT32)>
EFI_STATUS WaitBits(UINT32 address, Value setMask, Value clearMask, UINT32 timeoutUs) {
  for (UINT32 remaining = timeoutUs; remaining > 0;) {
    const Value value = Read(address);
    if ((value & setMask) == setMask && (value & clearMask) == 0) {
      return EFI_SUCCESS;
    }
    Stall30us();
    remaining = remaining > kStallMicroseconds ? remaining - kStallMicroseconds : 0;
  }
  return EFI_TIMEOUT;
}

} // namespace

EFI_STATUS WaitBits8(UINT32 address, UINT8 setMask, UINT8 clearMask, UINT32 timeoutUs) {
  return WaitBits<UINT8, ReadPhys8>(address, setMask, clearMask, timeoutUs);
}

EFI_STATUS WaitBits32(UINT32 address, UINT32 setMask, UINT32 clearMask, UINT32 timeoutUs) {
  return WaitBits<UINT32, ReadPhys32>(address, setMask, clearMask, timeoutUs);
}
