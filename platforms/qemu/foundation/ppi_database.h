#pragma once

// The PPI database: installed PPI descriptors and registered notifications. A callback
// notification runs inside the InstallPpi that installs its PPI, and inside NotifyPpi for each
// matching PPI already installed.

#include "pi/pei_services.h"

namespace qemu {

class PpiDatabase {
public:
  pi::Status Install(const pi::EFI_PEI_PPI_DESCRIPTOR* list);
  pi::Status Locate(const pi::Guid* guid, pi::Uintn instance,
                    pi::EFI_PEI_PPI_DESCRIPTOR** descriptor, void** ppi) const;
  pi::Status Notify(const pi::EFI_PEI_NOTIFY_DESCRIPTOR* list);

private:
  static constexpr uint32_t Capacity = 64;

  void FireNotifications(const pi::EFI_PEI_PPI_DESCRIPTOR* installed, uint32_t notifyCount);

  const pi::EFI_PEI_PPI_DESCRIPTOR* ppis_[Capacity] = {};
  uint32_t ppiCount_ = 0;
  const pi::EFI_PEI_NOTIFY_DESCRIPTOR* notifies_[Capacity] = {};
  uint32_t notifyCount_ = 0;
};

} // namespace qemu
