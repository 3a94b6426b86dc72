/*
 * Keeps installed PPIs and registered notifications as two growing lists of pointers to the
 * callers' descriptors, which must therefore stay in memory. Install and Notify work alike: count
 * and check the list, make sure it fits, append it, then run the matching callbacks through Run.
 * Callbacks may call back into the database, so both match against the size taken before the first
 * callback.
 */
#include "foundation/ppi_database.h"

namespace foundation {
namespace {

bool IsLast(pi::Uintn flags) {
  return (flags & pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0;
}

bool IsCallback(const pi::EFI_PEI_NOTIFY_DESCRIPTOR& notification) {
  return (notification.Flags & pi::EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK) != 0;
}

// The entries of a list up to and including the one that ends it, or 0 when one of them is
// refused by valid.
template <typename Descriptor, typename Valid>
uint32_t CountValid(const Descriptor* list, Valid valid) {
  uint32_t count = 0;
  for (const Descriptor* entry = list;; ++entry) {
    // Checked before the end flag, so a bad last entry refuses the list as well. The walk has no
    // other bound than that flag or a refusal. A valid list counts at least 1, which leaves 0 free
    // to mean refused.
    if (!valid(*entry)) {
      return 0;
    }
    ++count;
    if (IsLast(entry->Flags)) {
      return count;
    }
  }
}

} // namespace

// Until this is called, callbacks would receive a null services pointer and their answers would go
// unheard; Foundation's constructor calls it.
void PpiDatabase::Serve(const pi::EFI_PEI_SERVICES** services, NotificationObserver& observer) {
  services_ = services;
  observer_ = &observer;
}

void PpiDatabase::Run(const pi::EFI_PEI_NOTIFY_DESCRIPTOR& notification,
                      const pi::EFI_PEI_PPI_DESCRIPTOR& installed) {
  const pi::Status status =
      notification.Notify(const_cast<pi::EFI_PEI_SERVICES**>(services_),
                          const_cast<pi::EFI_PEI_NOTIFY_DESCRIPTOR*>(&notification), installed.Ppi);
  if (observer_ != nullptr) {
    observer_->Notified(*installed.Guid, status);
  }
}

pi::Status PpiDatabase::Install(const pi::EFI_PEI_PPI_DESCRIPTOR* list) {
  if (list == nullptr) {
    return pi::EFI_INVALID_PARAMETER;
  }
  const uint32_t count = CountValid(list, [](const pi::EFI_PEI_PPI_DESCRIPTOR& entry) {
    return (entry.Flags & pi::EFI_PEI_PPI_DESCRIPTOR_PPI) != 0 && entry.Guid != nullptr;
  });
  if (count == 0) {
    return pi::EFI_INVALID_PARAMETER;
  }
  // Done before the first PushBack, so that none can fail halfway and leave part of the list
  // installed.
  if (installed_.Capacity() - installed_.Size() < count) {
    return pi::EFI_OUT_OF_RESOURCES;
  }
  for (uint32_t i = 0; i < count; ++i) {
    installed_.PushBack(&list[i]);
  }
  // The whole list is installed before any notification runs. A notification registered from
  // inside a callback has seen these PPIs in its own NotifyPpi already.
  const uint32_t armed = notifications_.Size();
  // PPIs lead and notifications follow: for a list of A, B and callbacks registered first on B,
  // then on A, the one on A runs first.
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t n = 0; n < armed; ++n) {
      const pi::EFI_PEI_NOTIFY_DESCRIPTOR& notification = *notifications_[n];
      if (IsCallback(notification) && *notification.Guid == *list[i].Guid) {
        Run(notification, list[i]);
      }
    }
  }
  return pi::EFI_SUCCESS;
}

pi::Status PpiDatabase::Locate(const pi::Guid* guid, pi::Uintn instance,
                               pi::EFI_PEI_PPI_DESCRIPTOR** descriptor, void** ppi) const {
  if (guid == nullptr || ppi == nullptr) {
    return pi::EFI_INVALID_PARAMETER;
  }
  pi::Uintn seen = 0;
  for (const pi::EFI_PEI_PPI_DESCRIPTOR* entry : installed_) {
    // seen advances only on a GUID match: with A, B, A installed, instance 1 of A passes the first
    // entry, skips B and ends at the third.
    if (*entry->Guid == *guid && seen++ == instance) {
      if (descriptor != nullptr) {
        *descriptor = const_cast<pi::EFI_PEI_PPI_DESCRIPTOR*>(entry);
      }
      *ppi = entry->Ppi;
      return pi::EFI_SUCCESS;
    }
  }
  return pi::EFI_NOT_FOUND;
}

pi::Status PpiDatabase::Notify(const pi::EFI_PEI_NOTIFY_DESCRIPTOR* list) {
  if (list == nullptr) {
    return pi::EFI_INVALID_PARAMETER;
  }
  const uint32_t count = CountValid(list, [](const pi::EFI_PEI_NOTIFY_DESCRIPTOR& entry) {
    return (entry.Flags & pi::EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES) != 0 && entry.Guid != nullptr &&
           entry.Notify != nullptr;
  });
  if (count == 0) {
    return pi::EFI_INVALID_PARAMETER;
  }
  if (notifications_.Capacity() - notifications_.Size() < count) {
    return pi::EFI_OUT_OF_RESOURCES;
  }
  for (uint32_t i = 0; i < count; ++i) {
    notifications_.PushBack(&list[i]);
  }
  // A PPI that a callback installs from here on runs its notifications inside that InstallPpi.
  const uint32_t installed = installed_.Size();
  for (uint32_t i = 0; i < count; ++i) {
    if (!IsCallback(list[i])) {
      continue;
    }
    for (uint32_t p = 0; p < installed; ++p) {
      if (*installed_[p]->Guid == *list[i].Guid) {
        Run(list[i], *installed_[p]);
      }
    }
  }
  return pi::EFI_SUCCESS;
}

} // namespace foundation
