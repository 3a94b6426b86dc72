/*
 * Turns strings, numbers, byte blocks and GUIDs into text for one shared sink. The public printers
 * hand Write whole runs of characters, built in small stack buffers or taken from the caller.
 * Write offers each run to the RAM log first and sends the debug port whatever the log did not
 * take.
 */
#include "platforms/qemu/debug_console.h"

#include "platforms/qemu/console_log.h"
#include "platforms/qemu/memory_map.h"
#include "platforms/qemu/port_io.h"

namespace qemu::console {
namespace {

constexpr uint16_t DebugConsolePort = 0x402;
constexpr char Digits[] = "0123456789abcdef";

constinit ConsoleLog log{};

// Text goes out in runs, not character by character: under QEMU's TCG every call and every turn
// of a loop costs far more than the byte it moves.
void Write(const char* text, uint32_t length) {
  // Append answers how many characters it took, so the loop starts at the first one left over.
  for (uint32_t i = log.Append(text, length); i < length; ++i) {
    Out8(DebugConsolePort, static_cast<uint8_t>(text[i]));
  }
}

// Two digits per byte into digits, most significant first.
void FormatByte(uint8_t byte, char* digits) {
  digits[0] = Digits[byte >> 4];
  digits[1] = Digits[byte & 0xF];
}

// 32-bit halves only: a 64-bit shift would need a compiler helper.
void HexDigits(uint32_t value, int digits) {
  // Holds the 8 digits of a 32-bit value, so digits must not exceed 8.
  char text[8];
  for (int i = 0; i < digits; ++i) {
    text[i] = Digits[(value >> ((digits - 1 - i) * 4)) & 0xF];
  }
  Write(text, static_cast<uint32_t>(digits));
}

} // namespace

void UseLog(bool powerOn) {
  log.Open(reinterpret_cast<void*>(ConsoleLogBase), ConsoleLogSize, powerOn);
}

void Char(char c) {
  Write(&c, 1);
}

void Text(const char* text) {
  uint32_t length = 0;
  while (text[length] != '\0') {
    ++length;
  }
  Write(text, length);
}

void Hex(uint64_t value) {
  auto high = static_cast<uint32_t>(value >> 32);
  auto low = static_cast<uint32_t>(value);
  int digits = 1;
  uint32_t top = high != 0 ? high : low;
  // The upper half, if nonzero, sets the digit count, and the lower half then prints all 8 digits
  // to keep its zeros: 0x1200000034 gives 12, then 00000034. The limit of 8 also prevents a shift
  // by 32, which is undefined.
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
  // Ten digits hold the largest value, 4294967295. They fill from the end: 407 puts 7, 0 and 4 at
  // indexes 9, 8 and 7.
  char buffer[10];
  int length = 0;
  do {
    buffer[sizeof(buffer) - 1 - length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Write(buffer + sizeof(buffer) - length, static_cast<uint32_t>(length));
}

void HexBytes(const void* bytes, size_t length) {
  constexpr size_t BytesPerRun = 32;
  const auto* byte = static_cast<const uint8_t*>(bytes);
  char text[2 * BytesPerRun];
  while (length > 0) {
    size_t run = length < BytesPerRun ? length : BytesPerRun;
    for (size_t i = 0; i < run; ++i) {
      FormatByte(byte[i], text + 2 * i);
    }
    Write(text, static_cast<uint32_t>(2 * run));
    byte += run;
    length -= run;
  }
}

void Guid(const void* guid) {
  const auto* b = static_cast<const uint8_t*>(guid);
  char text[36];
  int at = 0;
  auto field = [&](int from, int to) {
    // Runs backwards because the first three GUID fields are stored least significant byte first:
    // bytes 78 56 34 12 print as 12345678.
    for (int i = to; i >= from; --i) {
      FormatByte(b[i], text + at);
      at += 2;
    }
  };
  auto dash = [&] { text[at++] = '-'; };
  field(0, 3);
  dash();
  field(4, 5);
  dash();
  field(6, 7);
  dash();
  for (int i = 8; i < 10; ++i, at += 2) {
    FormatByte(b[i], text + at);
  }
  dash();
  for (int i = 10; i < 16; ++i, at += 2) {
    FormatByte(b[i], text + at);
  }
  Write(text, sizeof(text));
}

} // namespace qemu::console
