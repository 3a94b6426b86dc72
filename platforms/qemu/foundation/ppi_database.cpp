/*
 * Keeps installed PPIs and registered notifications in two arrays of descriptor pointers and calls
 * a notification back when its GUID matches an installed PPI. The match is made from both sides:
 * Install fires the notifications already registered, and Notify fires for the PPIs already
 * installed. Both check a whole list and its room before recording any entry, so a refused list
 * leaves the database unchanged.
 */
#include "platforms/qemu/foundation/ppi_database.h"

#include "platforms/qemu/foundation/pei_services.h"

namespace qemu {
namespace {

bool IsLast(pi::Uintn flags) {
  return (flags & pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0;
}

bool SameGuid(const pi::Guid* a, const pi::Guid* b) {
  return *a == *b;
}

} // namespace

// Records pointers into the caller's list, not copies, so the descriptors have to stay in place as
// long as the database is used.
pi::Status PpiDatabase::Install(const pi::EFI_PEI_PPI_DESCRIPTOR* list) {
  if (list == nullptr) {
    return pi::EFI_INVALID_PARAMETER;
  }
  // Check the whole list before installing any of it, as a strict foundation does.
  uint32_t count = 0;
  // The list carries no count; its end is the entry with the terminate flag, which is itself a
  // valid entry and is counted.
  for (const auto* entry = list;; ++entry) {
    if ((entry->Flags & pi::EFI_PEI_PPI_DESCRIPTOR_PPI) == 0 || entry->Guid == nullptr) {
      return pi::EFI_INVALID_PARAMETER;
    }
    ++count;
    if (IsLast(entry->Flags)) {
      break;
    }
  }
  if (ppiCount_ + count > Capacity) {
    return pi::EFI_OUT_OF_RESOURCES;
  }
  for (uint32_t i = 0; i < count; ++i) {
    ppis_[ppiCount_++] = &list[i];
  }
  // Notifications registered from inside a callback see later installs, not this one.
  uint32_t notifyCount = notifyCount_;
  // Callbacks start only after the whole list is recorded, so they can locate every PPI in it. A
  // notification that a callback adds is matched against these PPIs by Notify itself; the count
  // taken beforehand keeps it from being called twice.
  for (uint32_t i = 0; i < count; ++i) {
    FireNotifications(&list[i], notifyCount);
  }
  return pi::EFI_SUCCESS;
}

void PpiDatabase::FireNotifications(const pi::EFI_PEI_PPI_DESCRIPTOR* installed,
                                    uint32_t notifyCount) {
  for (uint32_t n = 0; n < notifyCount; ++n) {
    const auto* notify = notifies_[n];
    // Notifications of the other accepted type stay registered but are not called here.
    if ((notify->Flags & pi::EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK) != 0 &&
        SameGuid(notify->Guid, installed->Guid)) {
      notify->Notify(const_cast<pi::EFI_PEI_SERVICES**>(ServicesPointer()),
                     const_cast<pi::EFI_PEI_NOTIFY_DESCRIPTOR*>(notify), installed->Ppi);
    }
  }
}

// Instances count from 0 in install order among PPIs with the same GUID: instance 1 skips the
// first match and returns the second. The descriptor is optional, the interface pointer is not.
pi::Status PpiDatabase::Locate(const pi::Guid* guid, pi::Uintn instance,
                               pi::EFI_PEI_PPI_DESCRIPTOR** descriptor, void** ppi) const {
  if (guid == nullptr || ppi == nullptr) {
    return pi::EFI_INVALID_PARAMETER;
  }
  pi::Uintn seen = 0;
  for (uint32_t i = 0; i < ppiCount_; ++i) {
    if (!SameGuid(ppis_[i]->Guid, guid)) {
      continue;
    }
    if (seen++ == instance) {
      if (descriptor != nullptr) {
        *descriptor = const_cast<pi::EFI_PEI_PPI_DESCRIPTOR*>(ppis_[i]);
      }
      *ppi = ppis_[i]->Ppi;
      return pi::EFI_SUCCESS;
    }
  }
  return pi::EFI_NOT_FOUND;
}

pi::Status PpiDatabase::Notify(const pi::EFI_PEI_NOTIFY_DESCRIPTOR* list) {
  if (list == nullptr) {
    return pi::EFI_INVALID_PARAMETER;
  }
  uint32_t count = 0;
  for (const auto* entry = list;; ++entry) {
    if ((entry->Flags & pi::EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES) == 0 || entry->Guid == nullptr ||
        entry->Notify == nullptr) {
      return pi::EFI_INVALID_PARAMETER;
    }
    ++count;
    if (IsLast(entry->Flags)) {
      break;
    }
  }
  if (notifyCount_ + count > Capacity) {
    return pi::EFI_OUT_OF_RESOURCES;
  }
  uint32_t first = notifyCount_;
  for (uint32_t i = 0; i < count; ++i) {
    notifies_[notifyCount_++] = &list[i];
  }
  // A callback for a PPI that is already installed runs now.
  uint32_t installed = ppiCount_;
  for (uint32_t n = first; n < first + count; ++n) {
    const auto* notify = notifies_[n];
    if ((notify->Flags & pi::EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK) == 0) {
      continue;
    }
    // PPIs that a callback installs meanwhile lie beyond this bound. Install already fires the new
    // notifications for them, since they were recorded before this loop.
    for (uint32_t p = 0; p < installed; ++p) {
      if (SameGuid(ppis_[p]->Guid, notify->Guid)) {
        notify->Notify(const_cast<pi::EFI_PEI_SERVICES**>(ServicesPointer()),
                       const_cast<pi::EFI_PEI_NOTIFY_DESCRIPTOR*>(notify), ppis_[p]->Ppi);
      }
    }
  }
  return pi::EFI_SUCCESS;
}

} // namespace qemu
