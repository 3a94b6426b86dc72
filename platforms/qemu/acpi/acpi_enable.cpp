/*
 * Programs two registers of the LPC bridge through the PCI configuration ports: each write to
 * 0xCF8 selects a dword, and the write to 0xCFC that follows fills it.
 */
#include "platforms/qemu/acpi/acpi_enable.h"

#include "platforms/qemu/port_io.h"

namespace qemu {
namespace {

constexpr uint16_t PciAddressPort = 0xCF8;
constexpr uint16_t PciDataPort = 0xCFC;
constexpr uint32_t PciEnable = 0x80000000;
constexpr uint32_t LpcDevice = 0x1F;
constexpr uint32_t LpcFunction = 0;
constexpr uint8_t PmBaseRegister = 0x40;
constexpr uint32_t PmBase = 0x600;
constexpr uint32_t IoSpaceIndicator = 0x1;
constexpr uint8_t AcpiControlRegister = 0x44;
constexpr uint8_t AcpiEnable = 0x80;

void SelectLpcRegister(uint8_t offset) {
  Out32(PciAddressPort, PciEnable | (LpcDevice << 11) | (LpcFunction << 8) | (offset & 0xFCu));
}

} // namespace

void EnableIch9Acpi() {
  SelectLpcRegister(PmBaseRegister);
  Out32(PciDataPort, PmBase | IoSpaceIndicator);
  SelectLpcRegister(AcpiControlRegister);
  // The address port selects whole dwords, so the register's low two bits pick the data port's
  // byte: 0x44 & 3 is 0.
  Out8(static_cast<uint16_t>(PciDataPort + (AcpiControlRegister & 3u)), AcpiEnable);
}

} // namespace qemu
