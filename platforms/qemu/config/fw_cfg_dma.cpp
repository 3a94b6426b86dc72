/*
 * Copies a fw_cfg item into guest RAM by DMA. A big-endian access is built on the stack, its own
 * address is handed to the device through two ports, and the control word is polled until the
 * device has cleared it.
 */
#include "platforms/qemu/config/fw_cfg_dma.h"

#include "platforms/qemu/config/fw_cfg.h"
#include "platforms/qemu/port_io.h"

namespace qemu {
namespace {

constexpr uint16_t FeatureSelector = 0x0001;
constexpr uint32_t FeatureDma = 0x2;
constexpr uint16_t DmaAddressHighPort = 0x514;
constexpr uint16_t DmaAddressLowPort = 0x518;
constexpr uint32_t ControlError = 0x01;
constexpr uint32_t ControlRead = 0x02;
constexpr uint32_t ControlSelect = 0x08;

uint32_t BigEndian(uint32_t value) {
  return __builtin_bswap32(value);
}

} // namespace

bool FwCfgDmaPresent() {
  return (ReadFwCfgItem32(FeatureSelector) & FeatureDma) != 0;
}

void PrepareFwCfgDmaRead(FwCfgDmaAccess& access, uint16_t selector, uint32_t address,
                         uint32_t length) {
  access.Control = BigEndian((uint32_t{selector} << 16) | ControlSelect | ControlRead);
  access.Length = BigEndian(length);
  // The swapped low half lands in bytes 4 to 7 of the big-endian field; bytes 0 to 3, the high
  // half, stay zero.
  access.Address = uint64_t{BigEndian(address)} << 32;
}

bool FwCfgDmaRead(uint16_t selector, uint32_t address, uint32_t length) {
  FwCfgDmaAccess access;
  PrepareFwCfgDmaRead(access, selector, address, length);
  // The device reads the access and writes its control word back behind the compiler's back.
  asm volatile("" : : "r"(&access) : "memory");
  Out32(DmaAddressHighPort, 0);
  // Writing the low half starts the transfer, so the high half must already be in place.
  Out32(DmaAddressLowPort, BigEndian(reinterpret_cast<uintptr_t>(&access)));
  uint32_t control;
  do {
    asm volatile("" : : : "memory");
    control = BigEndian(access.Control);
  } while ((control & ~ControlError) != 0);
  return (control & ControlError) == 0;
}

} // namespace qemu
