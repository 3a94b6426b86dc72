#include "platforms/qemu/debug_console.h"

#include "platforms/qemu/console_log.h"
#include "platforms/qemu/memory_map.h"
#include "platforms/qemu/port_io.h"

namespace qemu::console {
namespace {

constexpr uint16_t DebugConsolePort = 0x402;
constexpr char Digits[] = "0123456789abcdef";

constinit ConsoleLog log{};

// 32-bit halves only: a 64-bit shift would need a compiler helper.
void HexDigits(uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    Char(Digits[(value >> shift) & 0xF]);
  }
}

} // namespace

void UseLog(bool powerOn) {
  log.Open(reinterpret_cast<void*>(ConsoleLogBase), ConsoleLogSize, powerOn);
}

void Char(char c) {
  if (!log.Append(c)) {
    Out8(DebugConsolePort, static_cast<uint8_t>(c));
  }
}

void Text(const char* text) {
  while (*text != '\0') {
    Char(*text++);
  }
}

void Hex(uint64_t value) {
  auto high = static_cast<uint32_t>(value >> 32);
  auto low = static_cast<uint32_t>(value);
  int digits = 1;
  uint32_t top = high != 0 ? high : low;
  while (digits < 8 && (top >> (digits * 4)) != 0) {
    ++digits;
  }
  if (high != 0) {
    HexDigits(high, digits);
    HexDigits(low, 8);
  } else {
    HexDigits(low, digits);
  }
}

void Dec(uint32_t value) {
  char buffer[10];
  int length = 0;
  do {
    buffer[length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (length > 0) {
    Char(buffer[--length]);
  }
}

void HexBytes(const void* bytes, size_t length) {
  const auto* byte = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < length; ++i) {
    HexDigits(byte[i], 2);
  }
}

void Guid(const void* guid) {
  const auto* b = static_cast<const uint8_t*>(guid);
  auto field = [&](int from, int to) {
    for (int i = to; i >= from; --i) {
      HexDigits(b[i], 2);
    }
  };
  field(0, 3);
  Char('-');
  field(4, 5);
  Char('-');
  field(6, 7);
  Char('-');
  HexBytes(b + 8, 2);
  Char('-');
  HexBytes(b + 10, 6);
}

} // namespace qemu::console
