/*
 * Supplies the platform side of the PEI Foundation core: the core gets a reference to this object
 * and calls back through the overridden methods. Status codes are printed and then kept, and
 * shadow requests are noted in the table of known PEIMs. The reset and the two misuse reports
 * print their reason and do not return.
 */
#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/debug_exit.h"
#include "platforms/qemu/foundation/pei_services.h"

namespace qemu {

Foundation::Foundation(uintptr_t hobMemory, uint32_t hobMemorySize, pi::BootMode mode)
    : Core(*this, Ppis, reinterpret_cast<void*>(hobMemory), hobMemorySize, mode) {}

pi::Status Foundation::ReportStatusCode(pi::StatusCodeType type, pi::StatusCodeValue value,
                                        uint32_t instance, const pi::Guid* callerId,
                                        const pi::EFI_STATUS_CODE_DATA*) {
  console::Text("ReportStatusCode type ");
  console::Hex(type);
  console::Text(" value ");
  console::Hex(value);
  console::Text(" instance ");
  console::Hex(instance);
  if (callerId != nullptr) {
    console::Text(" caller ");
    console::Guid(callerId);
  }
  console::Char('\n');
  // The code is already on the console when it is stored, so even one that finds no room can be
  // read there.
  if (!StatusCodes.PushBack({type, value, instance})) {
    PlatformFailure("too many status codes");
  }
  return pi::EFI_SUCCESS;
}

// Gives a PEIM two answers over its life: success while it runs from its original place, which
// marks it for shadowing, and EFI_ALREADY_STARTED once it runs from memory. Repeating the call
// before the move changes nothing further, and an unknown handle gets EFI_NOT_FOUND.
pi::Status Foundation::RegisterForShadow(pi::EFI_PEI_FILE_HANDLE fileHandle) {
  for (uint32_t i = 0; i < PeimCount; ++i) {
    ShadowState& peim = Peims[i];
    if (peim.FileHandle == fileHandle) {
      if (peim.RunningFromMemory) {
        return pi::EFI_ALREADY_STARTED;
      }
      peim.Registered = true;
      return pi::EFI_SUCCESS;
    }
  }
  return pi::EFI_NOT_FOUND;
}

void Foundation::Reset(pi::ResetType type, pi::Status status, pi::Uintn dataSize, void*) {
  console::Text("ResetSystem2 type ");
  console::Hex(type);
  console::Text(" status ");
  console::Hex(status);
  console::Text(" data size ");
  console::Dec(dataSize);
  console::Char('\n');
  PlatformReset(type);
}

void Foundation::UnprovidedService(const char* service) {
  console::Text("qemurom: error PEI service ");
  console::Text(service);
  console::Text(" is not provided\n");
  ExitQemu(ExitCode::PlatformError);
}

void Foundation::InvalidReset(const char* problem) {
  console::Text("qemurom: error ResetSystem2 ");
  console::Text(problem);
  console::Char('\n');
  ExitQemu(ExitCode::PlatformError);
}

} // namespace qemu
