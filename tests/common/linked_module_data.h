// The writable data (the peim_data section) of the module linked into a test, as a platform
// treats it: the in-place dispatch runs from flash, where writes do not persist, and the memory
// copy starts from the image's initial bytes. Boards run two loaded copies of the module instead
// (sim/module_data_copies.h).
#pragma once

#include "sim/dispatch_pass.h"
#include "sim/machine.h"

namespace linked_module {

using sim::DispatchPass;

// Puts the image's initial bytes back into the module's data.
void RestoreData();

// Runs one dispatch of the module under the rules of its pass. In place: the data starts from
// the image's bytes and is restored afterwards; a change of RunningFromMemory is reported to the
// machine as a fault. From memory: the data starts from the image's bytes and persists.
template <typename F> auto RunDispatch(DispatchPass pass, sim::Machine& machine, F&& dispatch);

// Implementation detail of RunDispatch.
class InPlaceGuard {
public:
  explicit InPlaceGuard(sim::Machine& machine);
  ~InPlaceGuard();
  InPlaceGuard(const InPlaceGuard&) = delete;
  InPlaceGuard& operator=(const InPlaceGuard&) = delete;

private:
  sim::Machine& machine_;
};

template <typename F> auto RunDispatch(DispatchPass pass, sim::Machine& machine, F&& dispatch) {
  RestoreData();
  if (pass == DispatchPass::Memory) {
    return dispatch();
  }
  InPlaceGuard guard(machine);
  return dispatch();
}

} // namespace linked_module
