// The simulated platform a harness runs module code on, fresh for each input: the machine (one
// PAUSE covers a whole 30 µs stall, so timeouts cost no more polls than they must), the foundation
// and the configuration store, and the module's timer cache as a new dispatch finds it.
#pragma once

#include "peim/tpm/transport/stall_timer.h"
#include "sim/config_store.h"
#include "sim/machine.h"
#include "sim/pei_foundation.h"

namespace fuzz {

struct FuzzPlatform {
  FuzzPlatform() {
    TscLeafCache = {};
    machine.Costs().pause_ticks = machine.TicksFromMicroseconds(30);
  }

  sim::Machine machine;
  sim::MachineBinding binding{machine};
  sim::PeiFoundation foundation{machine};
  sim::ConfigStore config{foundation};
};

} // namespace fuzz
