/*
 * Sends each dispatch pass to its own loaded copy of the module, looks the entry point up in that
 * copy by name and calls it.
 */
#include "sim/module_data_copies.h"

namespace sim {

namespace {

using EntryPoint = pi::Status(SIM_EFIAPI*)(pi::EFI_PEI_FILE_HANDLE, PeiServicesPtr);

} // namespace

// flash_ is built from spans into in_place_, so in_place_ must stay declared before it.
ModuleCopies::ModuleCopies()
    : in_place_(MB_PEIM_MODULE_PATH), memory_(MB_PEIM_MODULE_PATH),
      flash_(in_place_.Data(), in_place_.Variable("TscLeafCache")) {}

ModuleCopies& ModuleCopies::Get() {
  static ModuleCopies copies;
  return copies;
}

pi::Status ModuleCopies::Dispatch(DispatchPass pass, pi::EFI_PEI_FILE_HANDLE file,
                                  PeiServicesPtr services) {
  ModuleCopy& copy = Copy(pass);
  if (pass == DispatchPass::Memory) {
    copy.RestoreData();
  }
  const auto entry = reinterpret_cast<EntryPoint>(copy.Symbol("_ModuleEntryPoint"));
  return entry(file, services);
}

} // namespace sim
