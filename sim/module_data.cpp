#include "sim/module_data.h"

#include "peim/core/running_from_memory.h"
#include "sim/module_data_bytes.h"

// Bounds of the module's data section, provided by the linker.
extern "C" uint8_t __start_peim_data[];
extern "C" uint8_t __stop_peim_data[];

namespace sim {

namespace {

std::vector<uint8_t> ReadSection() { return ReadDataBytes(__start_peim_data, __stop_peim_data); }

void WriteSection(const std::vector<uint8_t>& bytes) { WriteDataBytes(__start_peim_data, bytes); }

const std::vector<uint8_t>& InitialBytes() {
  static const std::vector<uint8_t> initial = ReadSection();
  return initial;
}

// Captured before any module code can run.
[[maybe_unused]] const std::vector<uint8_t>& g_captured = InitialBytes();

} // namespace

void RestoreModuleData() { WriteSection(InitialBytes()); }

std::vector<uint8_t> ModuleDataBytes() { return ReadSection(); }

InPlaceGuard::InPlaceGuard(Machine& machine) : machine_(machine) {}

InPlaceGuard::~InPlaceGuard() {
  if (RunningFromMemory != 0) {
    machine_.ReportFault("RunningFromMemory written while the module ran in place");
  }
  RestoreModuleData();
}

} // namespace sim
