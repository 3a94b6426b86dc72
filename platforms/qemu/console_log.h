#pragma once

// The console log: the ROM's console text kept in a RAM region that a platform reset leaves alone,
// for a host that reads the machine's memory after the run (scripts/qemu.sh gives QEMU its RAM as
// a file) instead of taking the debug port's bytes, one host write each. The region opens with a
// ConsoleLogHeader; the text follows it.

#include <stddef.h>
#include <stdint.h>

namespace qemu {

inline constexpr char ConsoleLogMagic[8] = {'M', 'B', 'C', 'O', 'N', 'L', 'O', 'G'};

struct ConsoleLogHeader {
  char Magic[8];     // ConsoleLogMagic
  uint32_t Length;   // bytes of text after the header, little-endian
  uint32_t Capacity; // the most text the region holds
};
static_assert(sizeof(ConsoleLogHeader) == 16);

class ConsoleLog {
public:
  // Takes the region of size bytes: a new, empty log at power-on or when the region holds no log
  // of this capacity, otherwise the log the earlier starts of this power-on left, to continue.
  void Open(void* region, uint32_t size, bool powerOn);
  // Keeps the first bytes of text that fit: how many it kept (none when the log is full or not
  // open).
  uint32_t Append(const char* text, uint32_t length);

private:
  ConsoleLogHeader* header_ = nullptr;
  char* text_ = nullptr;
};

} // namespace qemu
