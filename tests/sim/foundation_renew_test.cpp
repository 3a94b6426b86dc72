// A renewed foundation is a new one: after a use that leaves HOBs, raw HOBs, pool buffers written
// over, PPIs, records, fault injection, a shadow registration and another boot mode, Renew gives
// a foundation that no workload can tell from one just made. The fuzz harnesses keep one
// foundation for all their inputs on the strength of this.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif

#include "pi/hob.h"
#include "sim/efi_abi.h"
#include "sim/machine.h"
#include "sim/pei_foundation.h"

namespace {

constexpr pi::Guid kPpi = {0xBBBB0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr size_t kPoolLook = 256 * 1024;

// Everything a workload sees of a foundation, addresses taken from the start of its own memory.
struct Observed {
  std::vector<uint64_t> phit_offsets; // the PHIT's memory fields, less its own address
  pi::BootMode boot_mode = 0;
  std::vector<std::vector<uint8_t>> hobs; // every HOB after the PHIT, whole
  std::vector<pi::Guid> ppis;
  size_t status_codes = 0;
  size_t notifications = 0;
  size_t calls = 0;
  pi::Status created = 0;
  std::vector<uint8_t> new_hob_data;
  pi::Status pooled = 0;
  std::vector<uint8_t> pool_bytes;
  pi::Status shadow = 0;
  std::vector<bool> poisoned; // past the list's end and past the pool buffer
  bool operator==(const Observed&) const = default;
};

Observed Observe(sim::PeiFoundation& foundation) {
  Observed seen;
  const auto* phit = static_cast<const pi::EFI_HOB_HANDOFF_INFO_TABLE*>(foundation.HobList());
  const auto self = reinterpret_cast<uintptr_t>(phit);
  for (uint64_t field : {phit->EfiMemoryTop, phit->EfiMemoryBottom, phit->EfiFreeMemoryTop,
                         phit->EfiFreeMemoryBottom, phit->EfiEndOfHobList}) {
    seen.phit_offsets.push_back(field - self);
  }
  seen.boot_mode = foundation.BootMode();
  seen.ppis = foundation.InstalledPpis();
  seen.status_codes = foundation.StatusCodes().size();
  seen.notifications = foundation.Notifications().size();
  seen.calls = foundation.Calls().size();

  // A workload of its own: a large HOB, a large pool buffer and a shadow registration.
  void* hob = nullptr;
  seen.created = foundation.CreateHob(pi::EFI_HOB_TYPE_GUID_EXTENSION, 0x8000, &hob);
  if (hob != nullptr) {
    const auto* bytes = static_cast<const uint8_t*>(hob) + sizeof(pi::EFI_HOB_GENERIC_HEADER);
    seen.new_hob_data.assign(bytes, bytes + 0x8000 - sizeof(pi::EFI_HOB_GENERIC_HEADER));
  }
  void* buffer = nullptr;
  seen.pooled = foundation.AllocatePool(kPoolLook, &buffer);
  if (buffer != nullptr) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    seen.pool_bytes.assign(bytes, bytes + kPoolLook);
  }
  seen.shadow = (*foundation.Services())->RegisterForShadow(reinterpret_cast<void*>(0x1000));
  for (const pi::EFI_HOB_GENERIC_HEADER* h : foundation.Hobs()) {
    if (h != foundation.HobList()) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(h);
      seen.hobs.emplace_back(bytes, bytes + h->HobLength);
    }
  }
#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
  const auto* end = reinterpret_cast<const uint8_t*>(foundation.Hobs().back());
  seen.poisoned = {__asan_address_is_poisoned(end + 8) != 0,
                   buffer != nullptr &&
                       __asan_address_is_poisoned(static_cast<uint8_t*>(buffer) + kPoolLook) != 0};
#endif
  return seen;
}

pi::Status SIM_EFIAPI Notified(pi::EFI_PEI_SERVICES**, pi::EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  return pi::EFI_SUCCESS;
}

// A use that reaches every part of the foundation's state.
void UseEverything(sim::PeiFoundation& foundation) {
  static int interface = 0;
  static const pi::EFI_PEI_PPI_DESCRIPTOR ppi = {pi::EFI_PEI_PPI_DESCRIPTOR_PPI |
                                                     pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                                 &kPpi, &interface};
  static const pi::EFI_PEI_NOTIFY_DESCRIPTOR notify = {
      pi::EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &kPpi,
      Notified};
  ASSERT_EQ(foundation.NotifyPpi(&notify), pi::EFI_SUCCESS);
  ASSERT_EQ(foundation.InstallPpi(&ppi), pi::EFI_SUCCESS);
  const std::vector<uint8_t> raw(300, 0x5A);
  ASSERT_TRUE(foundation.AppendRawHobs(raw));
  for (int i = 0; i < 12; ++i) {
    void* hob = nullptr;
    ASSERT_EQ(foundation.CreateHob(pi::EFI_HOB_TYPE_GUID_EXTENSION, 0xFFF0, &hob), pi::EFI_SUCCESS);
    std::memset(static_cast<uint8_t*>(hob) + sizeof(pi::EFI_HOB_GENERIC_HEADER), 0x3C,
                0xFFF0 - sizeof(pi::EFI_HOB_GENERIC_HEADER));
  }
  void* buffer = nullptr;
  ASSERT_EQ(foundation.AllocatePool(3 << 20, &buffer), pi::EFI_SUCCESS);
  std::memset(buffer, 0x11, 3 << 20);
  const pi::EFI_PEI_SERVICES** services = foundation.Services();
  ASSERT_EQ((*services)->RegisterForShadow(reinterpret_cast<void*>(0x1000)), pi::EFI_SUCCESS);
  (*services)->ReportStatusCode(services, 1, 2, 0, nullptr, nullptr);
  foundation.SetBootMode(pi::BOOT_ON_S3_RESUME);
  foundation.SetCreateHobFault([](size_t, uint16_t) { return true; });
  foundation.SetPoolFault([](size_t, pi::Uintn) { return true; });
  foundation.SetRegisterForShadowAnswer(pi::EFI_NOT_FOUND);
}

TEST(FoundationRenewTest, ARenewedFoundationIsANewOne) {
  sim::Machine machine;
  Observed fresh;
  {
    sim::PeiFoundation foundation(machine);
    fresh = Observe(foundation);
  }
  ASSERT_EQ(fresh.created, pi::EFI_SUCCESS);
  ASSERT_EQ(fresh.pooled, pi::EFI_SUCCESS);

  sim::PeiFoundation foundation(machine);
  for (int use = 0; use < 2; ++use) {
    UseEverything(foundation);
    foundation.Renew();
    EXPECT_EQ(Observe(foundation), fresh) << "after use " << use;
    foundation.Renew();
  }
  EXPECT_EQ(*reinterpret_cast<sim::PeiServicesPtr*>(machine.IdtBase() - sizeof(void*)),
            foundation.Services());
}

} // namespace
