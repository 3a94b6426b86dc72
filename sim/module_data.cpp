#include "sim/module_data.h"

#include "peim/core/running_from_memory.h"

// Bounds of the module's data section, provided by the linker.
extern "C" uint8_t __start_peim_data[];
extern "C" uint8_t __stop_peim_data[];

namespace sim {

namespace {

// The section may hold sanitizer padding around each variable; it is copied byte by byte with
// instrumentation off so that the padding is carried over untouched.
__attribute__((no_sanitize_address)) std::vector<uint8_t> ReadSection() {
  std::vector<uint8_t> bytes;
  for (volatile uint8_t* at = __start_peim_data; at < __stop_peim_data; ++at) {
    bytes.push_back(static_cast<uint8_t>(*at));
  }
  return bytes;
}

__attribute__((no_sanitize_address)) void WriteSection(const std::vector<uint8_t>& bytes) {
  volatile uint8_t* at = __start_peim_data;
  for (uint8_t b : bytes) {
    *at++ = b;
  }
}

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
