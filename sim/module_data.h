// The writable data (the peim_data section) of the module linked into a test, as a platform
// treats it: the in-place dispatch runs from flash, where writes do not persist, and the memory
// copy starts from the image's initial bytes. Boards run two loaded copies instead
// (sim/module_data_copies.h).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/machine.h"

namespace sim {

enum class DispatchPass : uint8_t { InPlace, Memory };

// Puts the image's initial bytes back into the module's data.
void RestoreModuleData();
// Bytes of the module's data as they stand.
std::vector<uint8_t> ModuleDataBytes();

// Runs one dispatch of the module under the rules of its pass. In place: the data starts from
// the image's bytes and is restored afterwards; a change of RunningFromMemory is reported to the
// machine as a fault. From memory: the data starts from the image's bytes and persists.
template <typename F> auto RunDispatch(DispatchPass pass, Machine& machine, F&& dispatch);

// Implementation detail of RunDispatch.
class InPlaceGuard {
public:
  explicit InPlaceGuard(Machine& machine);
  ~InPlaceGuard();
  InPlaceGuard(const InPlaceGuard&) = delete;
  InPlaceGuard& operator=(const InPlaceGuard&) = delete;

private:
  Machine& machine_;
};

template <typename F> auto RunDispatch(DispatchPass pass, Machine& machine, F&& dispatch) {
  RestoreModuleData();
  if (pass == DispatchPass::Memory) {
    return dispatch();
  }
  InPlaceGuard guard(machine);
  return dispatch();
}

} // namespace sim
