// A loaded module copy's writable data held as flash: the pages are read-only for the object's
// lifetime, and a write to them is let through for one instruction and then undone, so that the
// code sees the write dropped, even by its next instruction. A write outside the tolerated range
// is reported to the bound machine as a platform fault.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

class FlashData {
public:
  // data starts a page and shares its pages with nothing else; tolerated lies within data. One
  // instance at a time: the write traps are process-wide.
  FlashData(std::span<uint8_t> data, std::span<uint8_t> tolerated);
  ~FlashData();
  FlashData(const FlashData&) = delete;
  FlashData& operator=(const FlashData&) = delete;

  // Handles a write fault at address: false when the address is not this data's.
  bool DropWrite(uintptr_t address);
  // Puts the data back and closes the pages again once the writing instruction is done.
  void Reprotect();

private:
  void ReportWrite(uintptr_t address) const;

  uint8_t* pages_;
  size_t pages_size_;
  std::span<uint8_t> data_;
  std::span<uint8_t> tolerated_;
  std::vector<uint8_t> bytes_;
};

} // namespace sim
