/*
 * Keeps a copy of the linked module's data section, taken during static initialization, and writes
 * it back on request. InPlaceGuard's destructor does the same once it has checked
 * RunningFromMemory.
 */
#include "tests/common/linked_module_data.h"

#include "peim/core/running_from_memory.h"
#include "sim/module_data_bytes.h"

#include <cstdint>
#include <vector>

// Bounds of the module's data section, provided by the linker.
extern "C" uint8_t __start_peim_data[];
extern "C" uint8_t __stop_peim_data[];

namespace linked_module {

namespace {

std::vector<uint8_t> ReadSection() {
  return sim::ReadDataBytes(__start_peim_data, __stop_peim_data);
}

void WriteSection(const std::vector<uint8_t>& bytes) {
  sim::WriteDataBytes(__start_peim_data, bytes);
}

const std::vector<uint8_t>& InitialBytes() {
  // Filled on the first call only, so later writes to the section never reach the copy.
  static const std::vector<uint8_t> initial = ReadSection();
  return initial;
}

// Captured before any module code can run.
[[maybe_unused]] const std::vector<uint8_t>& g_captured = InitialBytes();

} // namespace

void RestoreData() {
  WriteSection(InitialBytes());
}

InPlaceGuard::InPlaceGuard(sim::Machine& machine) : machine_(machine) {}

InPlaceGuard::~InPlaceGuard() {
  // Tested before RestoreData, which would wipe out the evidence.
  if (RunningFromMemory != 0) {
    machine_.ReportFault("RunningFromMemory written while the module ran in place");
  }
  RestoreData();
}

} // namespace linked_module
