/*
 * Replaces the ROM's console and its ways of ending a run with versions a host test can observe.
 * Console calls append to one shared string, and an exit or reset moves that string into the
 * exception it throws.
 */
#include "platforms/qemu/host/rom_host_seams.h"

#include <cstdio>
#include <utility>

#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/foundation/pei_services.h"

namespace {

std::string console_text;

} // namespace

namespace qemu_test {

std::string TakeConsole() {
  // The exchange also empties the buffer, so text carried by one exception does not turn up in the
  // next run's.
  return std::exchange(console_text, {});
}

} // namespace qemu_test

namespace qemu::console {

void Char(char c) {
  console_text += c;
}

void Text(const char* text) {
  console_text += text;
}

void Hex(uint64_t value) {
  char buffer[20];
  std::snprintf(buffer, sizeof(buffer), "%llx", static_cast<unsigned long long>(value));
  console_text += buffer;
}

void Dec(uint32_t value) {
  console_text += std::to_string(value);
}

void HexBytes(const void* bytes, size_t length) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < length; ++i) {
    char buffer[3];
    std::snprintf(buffer, sizeof(buffer), "%02x", b[i]);
    console_text += buffer;
  }
}

void Guid(const void* guid) {
  // Bytes come out in memory order without dashes, so a little-endian first field of 0x11223344
  // prints as 44332211.
  HexBytes(guid, 16);
}

} // namespace qemu::console

namespace qemu {

void ExitQemu(ExitCode code) {
  throw qemu_test::RomExit(code, qemu_test::TakeConsole());
}

void PlatformReset(pi::ResetType type) {
  throw qemu_test::RomReset(type, qemu_test::TakeConsole());
}

} // namespace qemu
