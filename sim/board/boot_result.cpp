/*
 * Answers questions about recorded boots by linear search over their stored values.
 */
#include "sim/board/boot_result.h"

namespace sim {

std::vector<std::vector<uint8_t>> BootResult::GuidHobData(const pi::Guid& name) const {
  std::vector<std::vector<uint8_t>> data;
  for (const HobRecord& hob : hobs) {
    // HOBs without a GUID have no name, so the optional is tested before it is dereferenced.
    if (hob.name && *hob.name == name) {
      data.push_back(hob.data);
    }
  }
  return data;
}

bool BootResult::HasPpi(const pi::Guid& guid) const {
  for (const pi::Guid& ppi : ppis) {
    if (ppi == guid) {
      return true;
    }
  }
  return false;
}

// One faulty attempt is enough, even if a later attempt ended without faults.
bool RunResult::Faulted() const {
  for (const BootResult& boot : boots) {
    if (!boot.faults.empty()) {
      return true;
    }
  }
  return false;
}

} // namespace sim
