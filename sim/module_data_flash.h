// A loaded module copy's writable data held as flash: no write to it persists. By default the
// pages are read-only, and a write to them is let through for one instruction and then undone, so
// that the code sees the write dropped, even by its next instruction. A write outside the
// tolerated range is reported to the bound machine as a platform fault.
//
// A trapped write costs two signals, which a sweep of 90-second waits in place (three million
// stalls, each storing the timer cache) cannot afford. Checked at hardware accesses instead, the
// pages are writable and every write is undone, and checked, when the module next touches the
// hardware: its code then sees its own write until that access, which no in-place path reads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/module_data_bytes.h"

namespace sim {

enum class FlashWriteCheck : uint8_t { EachWrite, AtHardwareAccess };

class FlashData {
public:
  // data starts a page and shares its pages with nothing else; tolerated lies within data. One
  // instance at a time: the write traps are process-wide.
  FlashData(std::span<uint8_t> data, std::span<uint8_t> tolerated);
  ~FlashData();
  FlashData(const FlashData&) = delete;
  FlashData& operator=(const FlashData&) = delete;

  // Undoes whatever was written meanwhile, then checks later writes in the given way.
  void SetWriteCheck(FlashWriteCheck check);

  // Handles a write fault at address: false when the address is not this data's.
  bool DropWrite(uintptr_t address);
  // Puts the data back and closes the pages again once the writing instruction is done.
  void Reprotect();
  // Reports every byte written outside the tolerated range since the last call and puts the data
  // back; nothing to do while each write is trapped.
  void UndoWrites();

private:
  void ReportWrite(uintptr_t address) const;

  uint8_t* pages_;
  size_t pages_size_;
  std::span<uint8_t> data_;
  std::span<uint8_t> tolerated_;
  DataRange tolerated_offsets_; // tolerated_ as offsets into data_
  std::vector<uint8_t> bytes_;
  std::vector<uint64_t> words_; // the data's words of bytes_, which the access check compares
  std::vector<size_t> changed_; // reused by every UndoWrites
};

} // namespace sim
