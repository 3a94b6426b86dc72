#pragma once

// The PPI database with PI's rules: InstallPpi and NotifyPpi check a whole descriptor list before
// they take any of it; LocatePpi finds a PPI by GUID and instance in installation order; a callback
// notification runs inside the InstallPpi that installs a PPI of its GUID, and inside its own
// NotifyPpi for each such PPI already installed. Every pair of notification and PPI runs once. A
// dispatch notification is kept but never run: the core has no dispatcher.
//
// PpiDatabase is the database whatever its capacity; FixedPpiDatabase<P, N> holds P PPIs and N
// notifications.

#include "foundation/platform.h"
#include "foundation/vector.h"
#include "pi/pei_services.h"

namespace foundation {

using PpiVector = Vector<const pi::EFI_PEI_PPI_DESCRIPTOR*>;
using NotificationVector = Vector<const pi::EFI_PEI_NOTIFY_DESCRIPTOR*>;

class PpiDatabase {
public:
  PpiDatabase(const PpiDatabase&) = delete;
  PpiDatabase& operator=(const PpiDatabase&) = delete;

  // EFI_INVALID_PARAMETER for a null list or an entry without the PPI flag or GUID;
  // EFI_OUT_OF_RESOURCES when the list does not fit. A refused list installs nothing.
  pi::Status Install(const pi::EFI_PEI_PPI_DESCRIPTOR* list);
  // EFI_INVALID_PARAMETER for a null guid or ppi; descriptor may be null.
  pi::Status Locate(const pi::Guid* guid, pi::Uintn instance,
                    pi::EFI_PEI_PPI_DESCRIPTOR** descriptor, void** ppi) const;
  // EFI_INVALID_PARAMETER for a null list or an entry without a notify type, GUID or function;
  // EFI_OUT_OF_RESOURCES when the list does not fit. A refused list registers nothing.
  pi::Status Notify(const pi::EFI_PEI_NOTIFY_DESCRIPTOR* list);

  // The installed descriptors, in installation order.
  const PpiVector& Installed() const { return installed_; }

  // Notification functions receive services; observer hears what they answer.
  void Serve(const pi::EFI_PEI_SERVICES** services, NotificationObserver& observer);

protected:
  PpiDatabase(PpiVector& installed, NotificationVector& notifications)
      : installed_(installed), notifications_(notifications) {}
  ~PpiDatabase() = default;

private:
  void Run(const pi::EFI_PEI_NOTIFY_DESCRIPTOR& notification,
           const pi::EFI_PEI_PPI_DESCRIPTOR& installed);

  PpiVector& installed_;
  NotificationVector& notifications_;
  const pi::EFI_PEI_SERVICES** services_ = nullptr;
  NotificationObserver* observer_ = nullptr;
};

template <uint32_t PpiCapacity, uint32_t NotificationCapacity>
class FixedPpiDatabase : public PpiDatabase {
public:
  FixedPpiDatabase() : PpiDatabase(installed_, notifications_) {}

private:
  Vector<const pi::EFI_PEI_PPI_DESCRIPTOR*, PpiCapacity> installed_;
  Vector<const pi::EFI_PEI_NOTIFY_DESCRIPTOR*, NotificationCapacity> notifications_;
};

} // namespace foundation
