// The module as a platform runs it: the in-place dispatch runs one copy from flash, the memory
// dispatch another copy shadowed into memory. Each is a separate load of the shared module with
// its own writable data. The in-place copy's data is flash for the whole boot, including when
// notifications armed in place run its code during the memory pass: no write to it persists, and
// one other than the timer cache's (which gives the same results either way) is a platform fault.
// The memory copy's data starts from the image's bytes on every memory dispatch and then persists.
#pragma once

#include "sim/dispatch_pass.h"
#include "sim/module_data_copy.h"
#include "sim/module_data_flash.h"
#include "sim/pei_foundation.h"

namespace sim {

class ModuleCopies {
public:
  // The process's two copies, loaded on first use. Between boards only the memory copy's data
  // could carry anything over, and every memory dispatch starts it afresh.
  static ModuleCopies& Get();

  pi::Status Dispatch(DispatchPass pass, pi::EFI_PEI_FILE_HANDLE file, PeiServicesPtr services);
  ModuleCopy& Copy(DispatchPass pass) {
    return pass == DispatchPass::InPlace ? in_place_ : memory_;
  }
  FlashData& InPlaceData() { return flash_; }

private:
  ModuleCopies();

  ModuleCopy in_place_;
  ModuleCopy memory_;
  FlashData flash_;
};

} // namespace sim
