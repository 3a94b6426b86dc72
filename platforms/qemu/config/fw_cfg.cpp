/*
 * Reads fw_cfg items by writing a selector to one port and taking bytes in sequence from another.
 * Selecting an item starts it at its first byte and each data read advances, so no other selection
 * may come between the reads of one item.
 */
#include "platforms/qemu/config/fw_cfg.h"

#include "platforms/qemu/config/fw_cfg_dma.h"
#include "platforms/qemu/port_io.h"

namespace qemu {
namespace {

constexpr uint16_t SelectorPort = 0x510;
constexpr uint16_t DataPort = 0x511;
constexpr uint16_t SignatureSelector = 0x0000;
constexpr uint16_t FileDirectorySelector = 0x0019;
constexpr uint32_t FileNameSize = 56;

uint32_t ReadBigEndian(uint32_t bytes) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < bytes; ++i) {
    value = (value << 8) | In8(DataPort);
  }
  return value;
}

bool SameName(const char* wanted, const char* entry) {
  for (uint32_t i = 0; i < FileNameSize; ++i) {
    if (wanted[i] != entry[i]) {
      return false;
    }
    if (wanted[i] == '\0') {
      return true;
    }
  }
  return false;
}

bool DevicePresent() {
  Out16(SelectorPort, SignatureSelector);
  // The && operators evaluate left to right, which keeps the four reads in signature order.
  return In8(DataPort) == 'Q' && In8(DataPort) == 'E' && In8(DataPort) == 'M' &&
         In8(DataPort) == 'U';
}

} // namespace

bool FindFwCfgFile(const char* name, uint16_t& selector, uint32_t& size) {
  if (!DevicePresent()) {
    return false;
  }
  Out16(SelectorPort, FileDirectorySelector);
  uint32_t count = ReadBigEndian(4);
  for (uint32_t file = 0; file < count; ++file) {
    // A directory entry is 64 bytes: size, selector, reserved field and name. All of it must be
    // read, even the unused part, to reach the next entry.
    size = ReadBigEndian(4);
    selector = static_cast<uint16_t>(ReadBigEndian(2));
    ReadBigEndian(2); // reserved
    char entryName[FileNameSize];
    for (char& c : entryName) {
      c = static_cast<char>(In8(DataPort));
    }
    if (SameName(name, entryName)) {
      return true;
    }
  }
  return false;
}

void ReadFwCfgBytes(uint16_t selector, uint8_t* buffer, uint32_t size) {
  Out16(SelectorPort, selector);
  for (uint32_t i = 0; i < size; ++i) {
    buffer[i] = In8(DataPort);
  }
}

uint32_t ReadFwCfgItem32(uint16_t selector) {
  if (!DevicePresent()) {
    return 0;
  }
  uint8_t bytes[4];
  ReadFwCfgBytes(selector, bytes, sizeof(bytes));
  return bytes[0] | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
         (uint32_t{bytes[3]} << 24);
}

bool ReadFwCfgFile(const char* name, uint8_t* buffer, uint32_t capacity, uint32_t& size) {
  uint16_t selector = 0;
  if (!FindFwCfgFile(name, selector, size)) {
    return false;
  }
  // A file larger than capacity still yields true with buffer untouched, so callers must compare
  // size with capacity. If DMA is absent or fails, the port read selects the item anew and copies
  // it from the start.
  if (size <= capacity &&
      !(FwCfgDmaPresent() && FwCfgDmaRead(selector, reinterpret_cast<uintptr_t>(buffer), size))) {
    ReadFwCfgBytes(selector, buffer, size);
  }
  return true;
}

} // namespace qemu
