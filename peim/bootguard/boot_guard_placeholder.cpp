#include "bootguard/boot_guard_event_log.h"

// Stands in for the Boot Guard event writer until it exists: no Boot Guard events are written.
EFI_STATUS EFIAPI CreateBootGuardEventLog(EFI_PEI_SERVICES**, EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  return EFI_UNSUPPORTED;
}
