// The simulated platform a harness runs module code on: one per process, renewed before each input
// to the state a new one has. A new machine (one PAUSE covers a whole 30 µs stall, so timeouts
// cost no more polls than they must), the foundation renewed in place (its 5 MiB of HOB arena and
// pool are not made again; only the bytes the last input reached are filled again), a new
// configuration store, and the module's timer cache as a new dispatch finds it.
#pragma once

#include <optional>

#include "peim/tpm/transport/stall_timer.h"
#include "sim/config_store.h"
#include "sim/machine.h"
#include "sim/pei_foundation.h"

namespace fuzz {

class FuzzPlatform {
public:
  FuzzPlatform() { Renew(); }
  FuzzPlatform(const FuzzPlatform&) = delete;
  FuzzPlatform& operator=(const FuzzPlatform&) = delete;

  // The process's platform, renewed for the next input.
  static FuzzPlatform& ForNextInput() {
    static FuzzPlatform platform;
    platform.Renew();
    return platform;
  }

  void Renew() {
    config_.reset();
    binding_.reset();
    machine_.emplace();
    binding_.emplace(*machine_);
    foundation_.Renew();
    config_.emplace(foundation_);
    TscLeafCache = {};
    machine_->Costs().pause_ticks = machine_->TicksFromMicroseconds(30);
  }

  sim::Machine& Machine() { return *machine_; }
  sim::PeiFoundation& Foundation() { return foundation_; }
  sim::ConfigStore& Config() { return *config_; }

private:
  std::optional<sim::Machine> machine_{std::in_place};
  std::optional<sim::MachineBinding> binding_;
  sim::PeiFoundation foundation_{*machine_};
  std::optional<sim::ConfigStore> config_;
};

} // namespace fuzz
