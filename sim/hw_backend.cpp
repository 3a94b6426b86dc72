// The host form of the module's hardware primitives: every access goes to the bound machine, and
// the binding that names it.
#include "peim/arch/hw.h"
#include "sim/machine.h"

#include <stdexcept>

namespace {

sim::Machine* g_current = nullptr;
sim::ModuleDataWatch g_watch;

// The watched words are the module's own data, which a sanitizer may surround with redzones.
__attribute__((no_sanitize_address)) bool WatchedDataChanged() {
  for (size_t i = 0; i < g_watch.count; ++i) {
    if (g_watch.words[i] != g_watch.original[i]) {
      return true;
    }
  }
  return false;
}

// The bound machine, once writes to the watched data have been handled.
sim::Machine& MachineForAccess() {
  if (WatchedDataChanged()) [[unlikely]] {
    g_watch.on_change();
  }
  return sim::CurrentMachine();
}

} // namespace

sim::MachineBinding::MachineBinding(Machine& machine) : previous_(g_current) {
  g_current = &machine;
}

sim::MachineBinding::~MachineBinding() {
  g_current = previous_;
}

sim::Machine& sim::CurrentMachine() {
  if (g_current == nullptr) [[unlikely]] {
    throw std::logic_error("module code ran with no simulated machine bound");
  }
  return *g_current;
}

void sim::SetModuleDataWatch(const ModuleDataWatch& watch) {
  g_watch = watch;
}

UINT8 ReadPhys8(UINT32 address) {
  return static_cast<UINT8>(MachineForAccess().Read(address, 1));
}
UINT16 ReadPhys16(UINT32 address) {
  return static_cast<UINT16>(MachineForAccess().Read(address, 2));
}
UINT32 ReadPhys32(UINT32 address) {
  return static_cast<UINT32>(MachineForAccess().Read(address, 4));
}
UINT64 ReadPhys64(UINT32 address) {
  return MachineForAccess().Read(address, 8);
}
void WritePhys8(UINT32 address, UINT8 value) {
  MachineForAccess().Write(address, 1, value);
}
void WritePhys32(UINT32 address, UINT32 value) {
  MachineForAccess().Write(address, 4, value);
}

void CopyFromPhys(void* destination, UINT32 address, UINT32 length) {
  auto* out = static_cast<UINT8*>(destination);
  for (UINT32 i = 0; i < length; ++i) {
    out[i] = static_cast<UINT8>(MachineForAccess().Read(address + i, 1));
  }
}

UINT16 IoRead16(UINT16 port) {
  return MachineForAccess().IoRead16(port);
}
UINT64 ReadMsr(UINT32 index) {
  return MachineForAccess().ReadMsr(index);
}
CpuidRegisters Cpuid(UINT32 leaf) {
  const sim::CpuidRegisters r = MachineForAccess().Cpuid(leaf);
  return CpuidRegisters{r.Eax, r.Ebx, r.Ecx, r.Edx};
}
UINT64 ReadTsc() {
  return MachineForAccess().ReadTsc();
}
void CpuPause() {
  MachineForAccess().Pause();
}

IdtrImage ReadIdtr() {
  IdtrImage image;
  image.Limit = 0x7FF;
  image.Base = MachineForAccess().IdtBase();
  return image;
}
