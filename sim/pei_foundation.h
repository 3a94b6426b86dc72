// A PEI Foundation for the module: a real services table whose members are the simulator's, the
// HOB list in one arena in the PI format, the PPI database with synchronous notifications, pool,
// the status-code log, RegisterForShadow and ResetSystem2.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "pi/hob.h"
#include "pi/pei_services.h"
#include "pi/status_code.h"
#include "sim/efi_abi.h"
#include "sim/guid_util.h"
#include "sim/machine.h"

namespace sim {

// The services-table pointer as the module receives it.
using PeiServicesPtr = const pi::EFI_PEI_SERVICES**;

// Thrown by ResetSystem2: the boot ends there and the board decides what follows.
class PlatformReset : public std::runtime_error {
public:
  explicit PlatformReset(pi::ResetType type)
      : std::runtime_error("platform reset"), reset_type(type) {}
  pi::ResetType reset_type;
};

struct StatusCodeRecord {
  pi::StatusCodeType type;
  pi::StatusCodeValue value;
  uint32_t instance;
  std::optional<pi::Guid> caller_id;
  bool has_data;
};

// A notification function's answer: the PPI whose installation called it and the status it
// returned, which a PEI Foundation does not act on but a report can show.
struct NotificationRecord {
  pi::Guid ppi;
  pi::Status status;
};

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

struct FoundationOptions {
  size_t hob_arena_bytes = 1 << 20;
  size_t pool_bytes = 4 << 20;
  // A PI Foundation may round HOB lengths up to a multiple of 8.
  bool round_hob_lengths = false;
  pi::BootMode boot_mode = pi::BOOT_WITH_FULL_CONFIGURATION;
};

// A GUID HOB as seen from outside: its name and its data bytes (the whole data part of the HOB).
struct GuidHobView {
  const pi::EFI_HOB_GUID_TYPE* hob;
  std::span<const uint8_t> data;
};

class PeiFoundation {
public:
  explicit PeiFoundation(Machine& machine, FoundationOptions options = {});
  ~PeiFoundation();
  PeiFoundation(const PeiFoundation&) = delete;
  PeiFoundation& operator=(const PeiFoundation&) = delete;

  // The EFI_PEI_SERVICES** the module receives; also stored below the machine's IDT base.
  PeiServicesPtr Services() const { return const_cast<PeiServicesPtr>(&context_.table); }

  void SetBootMode(pi::BootMode mode);
  pi::BootMode BootMode() const { return boot_mode_; }

  // The same services the module calls, for the simulator's own producers and tests.
  pi::Status InstallPpi(const pi::EFI_PEI_PPI_DESCRIPTOR* list);
  pi::Status LocatePpi(const pi::Guid& guid, pi::Uintn instance,
                       pi::EFI_PEI_PPI_DESCRIPTOR** descriptor, void** ppi);
  pi::Status NotifyPpi(const pi::EFI_PEI_NOTIFY_DESCRIPTOR* list);
  pi::Status CreateHob(uint16_t type, uint16_t length, void** hob);
  pi::Status AllocatePool(pi::Uintn size, void** buffer);
  // Builds a GUID HOB with the given data, as another module would.
  void* AddGuidHob(const pi::Guid& name, std::span<const uint8_t> data);
  // Places bytes in the HOB list as they are, before its end, as a module that built HOBs of any
  // type, length or end marker would have left them; the foundation's own end-of-list HOB follows
  // them. The foundation's own walk (Hobs) takes from them only the HOBs that lie wholly inside
  // them. False when the arena cannot hold them.
  bool AppendRawHobs(std::span<const uint8_t> bytes);

  bool IsPpiInstalled(const pi::Guid& guid) const;
  // GUIDs of the installed PPIs, in installation order.
  std::vector<pi::Guid> InstalledPpis() const;

  void* HobList() const { return hob_arena_.get(); }
  // Every HOB from the PHIT to the end-of-list HOB, in list order. Memory past the end-of-list HOB
  // and past each pool allocation's size is poisoned in sanitizer builds: a read or write there is
  // reported.
  std::vector<const pi::EFI_HOB_GENERIC_HEADER*> Hobs() const;
  std::vector<GuidHobView> GuidHobs(const pi::Guid& name) const;

  // Fault injection: a predicate that decides, for each call, whether it fails. The call index
  // counts from 0 over the foundation's lifetime.
  using CreateHobFault = std::function<bool(size_t call_index, uint16_t length)>;
  using PoolFault = std::function<bool(size_t call_index, pi::Uintn size)>;
  void SetCreateHobFault(CreateHobFault fault) { create_hob_fault_ = std::move(fault); }
  void SetPoolFault(PoolFault fault) { pool_fault_ = std::move(fault); }

  // By default the first call for a file handle answers EFI_SUCCESS and later ones
  // EFI_ALREADY_STARTED; an override answers every call with the given status.
  void SetRegisterForShadowAnswer(std::optional<pi::Status> answer) { shadow_answer_ = answer; }

  const std::vector<StatusCodeRecord>& StatusCodes() const { return status_codes_; }
  const std::vector<NotificationRecord>& Notifications() const { return notification_results_; }
  const std::vector<Service>& Calls() const { return calls_; }
  size_t CallCount(Service service) const;
  void ClearCalls() { calls_.clear(); }

private:
  struct Context {
    const pi::EFI_PEI_SERVICES* table;
    PeiFoundation* self;
  };
  struct Notification {
    const pi::EFI_PEI_NOTIFY_DESCRIPTOR* descriptor;
  };

  static PeiFoundation& From(PeiServicesPtr services);
  static pi::Status SIM_EFIAPI InstallPpiThunk(PeiServicesPtr, const pi::EFI_PEI_PPI_DESCRIPTOR*);
  static pi::Status SIM_EFIAPI LocatePpiThunk(PeiServicesPtr, const pi::Guid*, pi::Uintn,
                                              pi::EFI_PEI_PPI_DESCRIPTOR**, void**);
  static pi::Status SIM_EFIAPI NotifyPpiThunk(PeiServicesPtr, const pi::EFI_PEI_NOTIFY_DESCRIPTOR*);
  static pi::Status SIM_EFIAPI GetBootModeThunk(PeiServicesPtr, pi::BootMode*);
  static pi::Status SIM_EFIAPI GetHobListThunk(PeiServicesPtr, void**);
  static pi::Status SIM_EFIAPI CreateHobThunk(PeiServicesPtr, uint16_t, uint16_t, void**);
  static pi::Status SIM_EFIAPI AllocatePoolThunk(PeiServicesPtr, pi::Uintn, void**);
  static pi::Status SIM_EFIAPI ReportStatusCodeThunk(PeiServicesPtr, pi::StatusCodeType,
                                                     pi::StatusCodeValue, uint32_t, const pi::Guid*,
                                                     const pi::EFI_STATUS_CODE_DATA*);
  static pi::Status SIM_EFIAPI RegisterForShadowThunk(pi::EFI_PEI_FILE_HANDLE);
  static void SIM_EFIAPI ResetSystem2Thunk(pi::ResetType, pi::Status, pi::Uintn, void*);

  void RunNotifications(const pi::EFI_PEI_PPI_DESCRIPTOR& installed);
  pi::EFI_HOB_HANDOFF_INFO_TABLE* Phit() const;
  // Makes [offset, offset + length) of the arena the list's new end: an end-of-list HOB at offset +
  // length, the PHIT pointing to it.
  void EndHobListAt(size_t offset);

  Machine& machine_;
  FoundationOptions options_;
  pi::EFI_PEI_SERVICES table_{};
  Context context_{};
  std::unique_ptr<uint64_t[]> idt_block_;
  std::unique_ptr<uint8_t[], void (*)(uint8_t*)> hob_arena_;
  size_t hob_end_ = 0; // offset of the end-of-list HOB
  struct RawRange {
    size_t begin;
    size_t end;
  };
  std::vector<RawRange> raw_ranges_;
  std::unique_ptr<uint8_t[], void (*)(uint8_t*)> pool_;
  size_t pool_used_ = 0;
  pi::BootMode boot_mode_;
  std::vector<const pi::EFI_PEI_PPI_DESCRIPTOR*> ppis_;
  std::vector<Notification> notifications_;
  std::vector<pi::EFI_PEI_FILE_HANDLE> shadow_registered_;
  std::optional<pi::Status> shadow_answer_;
  CreateHobFault create_hob_fault_;
  PoolFault pool_fault_;
  size_t create_hob_calls_ = 0;
  size_t pool_calls_ = 0;
  std::vector<StatusCodeRecord> status_codes_;
  std::vector<NotificationRecord> notification_results_;
  std::vector<Service> calls_;
};

} // namespace sim
