/*
 * Appends console text to a log in a caller's memory region and resumes an earlier log there when
 * its header still fits.
 */
#include "platforms/qemu/console_log.h"

#include "platforms/qemu/memory_helpers.h"

namespace qemu {
namespace {

bool HoldsLog(const ConsoleLogHeader& header, uint32_t capacity) {
  // Length is checked against capacity because Append subtracts it: a larger value would wrap the
  // room left to a huge number.
  return memcmp(header.Magic, ConsoleLogMagic, sizeof(ConsoleLogMagic)) == 0 &&
         header.Capacity == capacity && header.Length <= capacity;
}

} // namespace

void ConsoleLog::Open(void* region, uint32_t size, bool powerOn) {
  // A region too small for the header leaves the log unopened, and Append then keeps nothing.
  if (size < sizeof(ConsoleLogHeader)) {
    return;
  }
  header_ = static_cast<ConsoleLogHeader*>(region);
  text_ = static_cast<char*>(region) + sizeof(ConsoleLogHeader);
  uint32_t capacity = size - static_cast<uint32_t>(sizeof(ConsoleLogHeader));
  if (powerOn || !HoldsLog(*header_, capacity)) {
    memcpy(header_->Magic, ConsoleLogMagic, sizeof(ConsoleLogMagic));
    header_->Length = 0;
    header_->Capacity = capacity;
  }
}

uint32_t ConsoleLog::Append(const char* text, uint32_t length) {
  if (header_ == nullptr) {
    return 0;
  }
  uint32_t used = header_->Length;
  uint32_t room = header_->Capacity - used;
  uint32_t kept = length < room ? length : room;
  memcpy(text_ + used, text, kept);
  header_->Length = used + kept;
  return kept;
}

} // namespace qemu
