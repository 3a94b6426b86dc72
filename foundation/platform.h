#pragma once

// What the platform that embeds the Foundation core supplies: the services whose answers are the
// platform's own (status codes, shadowing, the reset itself), the reports of a module that misuses
// the services, and the places where a platform watches or wraps the core.

#include "foundation/hob_builder.h"
#include "pi/pei_services.h"

namespace foundation {

// The services of the table that a module may call.
enum class Service : uint8_t {
  InstallPpi,
  LocatePpi,
  NotifyPpi,
  GetBootMode,
  GetHobList,
  CreateHob,
  AllocatePool,
  ReportStatusCode,
  RegisterForShadow,
  ResetSystem2,
};

// Hears the answer of every notification function the PPI database runs.
class NotificationObserver {
public:
  // A notification function ran for the installation of the PPI named ppi and returned status,
  // which a PEI Foundation does not act on.
  virtual void Notified(const pi::Guid& ppi, pi::Status status) = 0;

protected:
  ~NotificationObserver() = default;
};

class Platform : public NotificationObserver {
public:
  void Notified(const pi::Guid&, pi::Status) override {}

  // A module called service through the table; it runs next.
  virtual void ServiceCalled(Service) {}

  // CreateHob and AllocatePool through the table. By default the HOB list serves both; a platform
  // may add to them or serve pool from memory of its own.
  virtual pi::Status CreateHob(HobBuilder& hobs, uint16_t type, uint16_t length, void** hob) {
    return hobs.Create(type, length, hob);
  }
  virtual pi::Status AllocatePool(HobBuilder& hobs, pi::Uintn size, void** buffer) {
    return hobs.AllocatePool(size, buffer);
  }

  virtual pi::Status ReportStatusCode(pi::StatusCodeType type, pi::StatusCodeValue value,
                                      uint32_t instance, const pi::Guid* callerId,
                                      const pi::EFI_STATUS_CODE_DATA* data) = 0;
  virtual pi::Status RegisterForShadow(pi::EFI_PEI_FILE_HANDLE fileHandle) = 0;
  // ResetSystem2 with arguments the core has checked: the platform resets and does not return.
  [[noreturn]] virtual void Reset(pi::ResetType type, pi::Status status, pi::Uintn dataSize,
                                  void* data) = 0;

  // A module called the member named service, which no PEIM may call on this platform; does not
  // return.
  [[noreturn]] virtual void UnprovidedService(const char* service) = 0;
  // A module called ResetSystem2 with arguments no reset can take (problem says which, as "with
  // an unknown reset type"); does not return.
  [[noreturn]] virtual void InvalidReset(const char* problem) = 0;

protected:
  ~Platform() = default;
};

} // namespace foundation
