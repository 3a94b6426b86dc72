// A bare simulated platform: machine, PEI Foundation and configuration store, bound for the
// module's code, with the module's data reset to the image's bytes.
#pragma once

#include <gtest/gtest.h>

#include "sim/config_store.h"
#include "sim/machine.h"
#include "sim/pei_foundation.h"
#include "tests/common/linked_module_data.h"

class PlatformTest : public ::testing::Test {
protected:
  PlatformTest() { linked_module::RestoreData(); }
  ~PlatformTest() override { linked_module::RestoreData(); }

  sim::Machine machine;
  sim::MachineBinding binding{machine};
  sim::PeiFoundation foundation{machine};
  sim::ConfigStore config{foundation};
};
