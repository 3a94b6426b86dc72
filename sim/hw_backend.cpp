// The host form of the module's hardware primitives: every access goes to the bound machine, and
// the binding that names it.
#include "peim/arch/hw.h"
#include "sim/machine.h"

#include <stdexcept>

namespace {

sim::Machine* g_current = nullptr;
sim::ModuleDataWatch g_watch;

[[noreturn]] __attribute__((noinline)) void NoMachineBound() {
  throw std::logic_error("module code ran with no simulated machine bound");
}

// Before each hardware access of module code: writes to the watched data are handled, then the
// bound machine is found. It is inlined into the primitives, each poll of a long wait passing
// through several of them; those that inline it touch no memory but the watch's, the machine
// pointer and their own frame, and are left uninstrumented with it, since the watched words are
// the module's own data, which a sanitizer may surround with redzones.
[[gnu::always_inline]] __attribute__((no_sanitize_address)) inline sim::Machine&
MachineForAccess() {
  for (size_t i = 0; i < g_watch.count; ++i) {
    if (g_watch.words[i] != g_watch.original[i]) [[unlikely]] {
      g_watch.on_change();
      break;
    }
  }
  if (g_current == nullptr) [[unlikely]] {
    NoMachineBound();
  }
  return *g_current;
}

// The same for a primitive that writes memory of the module's, which stays checked.
__attribute__((noinline, no_sanitize_address)) sim::Machine& MachineForCopy() {
  return MachineForAccess();
}

} // namespace

sim::MachineBinding::MachineBinding(Machine& machine) : previous_(g_current) {
  g_current = &machine;
}

sim::MachineBinding::~MachineBinding() {
  g_current = previous_;
}

sim::Machine& sim::CurrentMachine() {
  if (g_current == nullptr) {
    NoMachineBound();
  }
  return *g_current;
}

void sim::SetModuleDataWatch(const ModuleDataWatch& watch) {
  g_watch = watch;
}

__attribute__((no_sanitize_address)) UINT8 ReadPhys8(UINT32 address) {
  return static_cast<UINT8>(MachineForAccess().Read(address, 1));
}
__attribute__((no_sanitize_address)) UINT16 ReadPhys16(UINT32 address) {
  return static_cast<UINT16>(MachineForAccess().Read(address, 2));
}
__attribute__((no_sanitize_address)) UINT32 ReadPhys32(UINT32 address) {
  return static_cast<UINT32>(MachineForAccess().Read(address, 4));
}
__attribute__((no_sanitize_address)) UINT64 ReadPhys64(UINT32 address) {
  return MachineForAccess().Read(address, 8);
}
__attribute__((no_sanitize_address)) void WritePhys8(UINT32 address, UINT8 value) {
  MachineForAccess().Write(address, 1, value);
}
__attribute__((no_sanitize_address)) void WritePhys32(UINT32 address, UINT32 value) {
  MachineForAccess().Write(address, 4, value);
}

void CopyFromPhys(void* destination, UINT32 address, UINT32 length) {
  auto* out = static_cast<UINT8*>(destination);
  for (UINT32 i = 0; i < length; ++i) {
    out[i] = static_cast<UINT8>(MachineForCopy().Read(address + i, 1));
  }
}

__attribute__((no_sanitize_address)) UINT16 IoRead16(UINT16 port) {
  return MachineForAccess().IoRead16(port);
}
__attribute__((no_sanitize_address)) UINT64 ReadMsr(UINT32 index) {
  return MachineForAccess().ReadMsr(index);
}
__attribute__((no_sanitize_address)) CpuidRegisters Cpuid(UINT32 leaf) {
  const sim::CpuidRegisters r = MachineForAccess().Cpuid(leaf);
  return CpuidRegisters{r.Eax, r.Ebx, r.Ecx, r.Edx};
}
__attribute__((no_sanitize_address)) UINT64 ReadTsc() {
  return MachineForAccess().ReadTsc();
}
__attribute__((no_sanitize_address)) void CpuPause() {
  MachineForAccess().Pause();
}

IdtrImage ReadIdtr() {
  IdtrImage image;
  image.Limit = 0x7FF;
  image.Base = MachineForCopy().IdtBase();
  return image;
}
