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

#include "peim/platform/hob.h"
#include "peim/platform/pei_services.h"
#include "sim/guid_util.h"
#include "sim/machine.h"

namespace sim {

// Thrown by ResetSystem2: the boot ends there and the board decides what follows.
class PlatformReset : public std::runtime_error {
public:
  explicit PlatformReset(EFI_RESET_TYPE type)
      : std::runtime_error("platform reset"), reset_type(type) {}
  EFI_RESET_TYPE reset_type;
};

struct StatusCodeRecord {
  EFI_STATUS_CODE_TYPE type;
  EFI_STATUS_CODE_VALUE value;
  uint32_t instance;
  std::optional<EFI_GUID> caller_id;
  bool has_data;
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
  EFI_BOOT_MODE boot_mode = BOOT_WITH_FULL_CONFIGURATION;
};

// A GUID HOB as seen from outside: its name and its data bytes (the whole data part of the HOB).
struct GuidHobView {
  const EFI_HOB_GUID_TYPE* hob;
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

  void SetBootMode(EFI_BOOT_MODE mode);
  EFI_BOOT_MODE BootMode() const { return boot_mode_; }

  // The same services the module calls, for the simulator's own producers and tests.
  EFI_STATUS InstallPpi(const EFI_PEI_PPI_DESCRIPTOR* list);
  EFI_STATUS LocatePpi(const EFI_GUID& guid, UINTN instance, EFI_PEI_PPI_DESCRIPTOR** descriptor,
                       void** ppi);
  EFI_STATUS NotifyPpi(const EFI_PEI_NOTIFY_DESCRIPTOR* list);
  EFI_STATUS CreateHob(UINT16 type, UINT16 length, void** hob);
  EFI_STATUS AllocatePool(UINTN size, void** buffer);
  // Builds a GUID HOB with the given data, as another module would.
  void* AddGuidHob(const EFI_GUID& name, std::span<const uint8_t> data);

  bool IsPpiInstalled(const EFI_GUID& guid) const;
  // GUIDs of the installed PPIs, in installation order.
  std::vector<EFI_GUID> InstalledPpis() const;

  void* HobList() const { return hob_arena_.get(); }
  // Every HOB from the PHIT to the end-of-list HOB, in list order.
  std::vector<const EFI_HOB_GENERIC_HEADER*> Hobs() const;
  std::vector<GuidHobView> GuidHobs(const EFI_GUID& name) const;

  // Fault injection: a predicate that decides, for each call, whether it fails. The call index
  // counts from 0 over the foundation's lifetime.
  using CreateHobFault = std::function<bool(size_t call_index, UINT16 length)>;
  using PoolFault = std::function<bool(size_t call_index, UINTN size)>;
  void SetCreateHobFault(CreateHobFault fault) { create_hob_fault_ = std::move(fault); }
  void SetPoolFault(PoolFault fault) { pool_fault_ = std::move(fault); }

  // By default the first call for a file handle answers EFI_SUCCESS and later ones
  // EFI_ALREADY_STARTED; an override answers every call with the given status.
  void SetRegisterForShadowAnswer(std::optional<EFI_STATUS> answer) { shadow_answer_ = answer; }

  const std::vector<StatusCodeRecord>& StatusCodes() const { return status_codes_; }
  const std::vector<Service>& Calls() const { return calls_; }
  size_t CallCount(Service service) const;
  void ClearCalls() { calls_.clear(); }

private:
  struct Context {
    const EFI_PEI_SERVICES* table;
    PeiFoundation* self;
  };
  struct Notification {
    const EFI_PEI_NOTIFY_DESCRIPTOR* descriptor;
  };

  static PeiFoundation& From(PeiServicesPtr services);
  static EFI_STATUS EFIAPI InstallPpiThunk(PeiServicesPtr, const EFI_PEI_PPI_DESCRIPTOR*);
  static EFI_STATUS EFIAPI LocatePpiThunk(PeiServicesPtr, const EFI_GUID*, UINTN,
                                          EFI_PEI_PPI_DESCRIPTOR**, void**);
  static EFI_STATUS EFIAPI NotifyPpiThunk(PeiServicesPtr, const EFI_PEI_NOTIFY_DESCRIPTOR*);
  static EFI_STATUS EFIAPI GetBootModeThunk(PeiServicesPtr, EFI_BOOT_MODE*);
  static EFI_STATUS EFIAPI GetHobListThunk(PeiServicesPtr, void**);
  static EFI_STATUS EFIAPI CreateHobThunk(PeiServicesPtr, UINT16, UINT16, void**);
  static EFI_STATUS EFIAPI AllocatePoolThunk(PeiServicesPtr, UINTN, void**);
  static EFI_STATUS EFIAPI ReportStatusCodeThunk(PeiServicesPtr, EFI_STATUS_CODE_TYPE,
                                                 EFI_STATUS_CODE_VALUE, UINT32, const EFI_GUID*,
                                                 const void*);
  static EFI_STATUS EFIAPI RegisterForShadowThunk(EFI_PEI_FILE_HANDLE);
  static void EFIAPI ResetSystem2Thunk(EFI_RESET_TYPE, EFI_STATUS, UINTN, void*);

  void RunNotifications(const EFI_PEI_PPI_DESCRIPTOR& installed);
  EFI_HOB_HANDOFF_INFO_TABLE* Phit() const;

  Machine& machine_;
  FoundationOptions options_;
  EFI_PEI_SERVICES table_{};
  Context context_{};
  std::unique_ptr<uint64_t[]> idt_block_;
  std::unique_ptr<uint8_t[], void (*)(uint8_t*)> hob_arena_;
  size_t hob_end_ = 0; // offset of the end-of-list HOB
  std::unique_ptr<uint8_t[], void (*)(uint8_t*)> pool_;
  size_t pool_used_ = 0;
  EFI_BOOT_MODE boot_mode_;
  std::vector<const EFI_PEI_PPI_DESCRIPTOR*> ppis_;
  std::vector<Notification> notifications_;
  std::vector<EFI_PEI_FILE_HANDLE> shadow_registered_;
  std::optional<EFI_STATUS> shadow_answer_;
  CreateHobFault create_hob_fault_;
  PoolFault pool_fault_;
  size_t create_hob_calls_ = 0;
  size_t pool_calls_ = 0;
  std::vector<StatusCodeRecord> status_codes_;
  std::vector<Service> calls_;
};

} // namespace sim
