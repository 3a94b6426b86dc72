#include "platforms/qemu/console_log.h"

namespace qemu {
namespace {

bool HoldsLog(const ConsoleLogHeader& header, uint32_t capacity) {
  for (size_t i = 0; i < sizeof(ConsoleLogMagic); ++i) {
    if (header.Magic[i] != ConsoleLogMagic[i]) {
      return false;
    }
  }
  return header.Capacity == capacity && header.Length <= capacity;
}

} // namespace

void ConsoleLog::Open(void* region, uint32_t size, bool powerOn) {
  if (size < sizeof(ConsoleLogHeader)) {
    return;
  }
  header_ = static_cast<ConsoleLogHeader*>(region);
  text_ = static_cast<char*>(region) + sizeof(ConsoleLogHeader);
  uint32_t capacity = size - static_cast<uint32_t>(sizeof(ConsoleLogHeader));
  if (powerOn || !HoldsLog(*header_, capacity)) {
    for (size_t i = 0; i < sizeof(ConsoleLogMagic); ++i) {
      header_->Magic[i] = ConsoleLogMagic[i];
    }
    header_->Length = 0;
    header_->Capacity = capacity;
  }
}

bool ConsoleLog::Append(char c) {
  if (header_ == nullptr || header_->Length == header_->Capacity) {
    return false;
  }
  text_[header_->Length++] = c;
  return true;
}

} // namespace qemu
