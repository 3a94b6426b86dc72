// The simulator's PEI Foundation: the Foundation core the QEMU ROM runs too (foundation/), with
// the simulator's capacities, wrapped with what only a simulator has: call records, fault
// injection in AllocatePool and CreateHob, a pool of its own and HOB memory that sanitizer builds
// poison until it is handed out, raw HOB appends, status-code and notification records, and a
// ResetSystem2 that ends the boot by throwing PlatformReset, which the board catches before it
// power-cycles the TPM and boots again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "foundation/pei_foundation.h"
#include "pi/hob.h"
#include "pi/pei_services.h"
#include "pi/status_code.h"
#include "sim/efi_abi.h"
#include "sim/guid_util.h"
#include "sim/machine.h"

namespace sim {

// The services-table pointer as the module receives it.
using PeiServicesPtr = const pi::EFI_PEI_SERVICES**;

using Service = foundation::Service;

// Thrown by ResetSystem2: the boot ends there and the board decides what follows.
class PlatformReset : public std::runtime_error {
public:
  explicit PlatformReset(pi::ResetType type)
      : std::runtime_error("platform reset"), reset_type(type) {}
  pi::ResetType reset_type;
};

// Thrown when the module calls a member of the services table that no PEIM may call, or
// ResetSystem2 with arguments no reset can take: a fault of the module that ends the run.
class ServiceMisuse : public std::logic_error {
public:
  using std::logic_error::logic_error;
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

class PeiFoundation final : private foundation::Platform {
public:
  // How many PPIs and notifications the simulator's database holds: more than any boot installs.
  static constexpr uint32_t kPpiCapacity = 1024;
  static constexpr uint32_t kNotificationCapacity = 1024;

  // Throws std::invalid_argument for a HOB arena too small for the PHIT and the end-of-list HOB.
  explicit PeiFoundation(Machine& machine, FoundationOptions options = {});
  ~PeiFoundation();
  PeiFoundation(const PeiFoundation&) = delete;
  PeiFoundation& operator=(const PeiFoundation&) = delete;

  // Returns to the state the constructor leaves, on the same machine with the same options: an
  // empty HOB list and pool whose bytes and poisoning are a new foundation's (only the bytes the
  // last use reached are filled again), no PPI or notification, no record, no fault injection and
  // no shadow registration. A fuzz harness keeps one foundation for all its inputs this way.
  void Renew();

  // The EFI_PEI_SERVICES** the module receives; also stored below the machine's IDT base.
  PeiServicesPtr Services() const { return core_->Services(); }

  void SetBootMode(pi::BootMode mode) { core_->Hobs().SetBootMode(mode); }
  pi::BootMode BootMode() const { return core_->Hobs().Phit()->BootMode; }

  // The same services the module calls, for the simulator's own producers and tests; they are not
  // counted as calls.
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
  // them. The foundation's own walk (Hobs) takes from them the HOBs the HOB list reader accepts,
  // up to the first it refuses, and goes on after them. False when the arena cannot hold them.
  bool AppendRawHobs(std::span<const uint8_t> bytes);

  bool IsPpiInstalled(const pi::Guid& guid) const;
  // GUIDs of the installed PPIs, in installation order.
  std::vector<pi::Guid> InstalledPpis() const;

  void* HobList() const { return core_->Hobs().Phit(); }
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
  using Arena = std::unique_ptr<uint8_t[], void (*)(uint8_t*)>;
  // Bytes of raw HOBs, by their offsets in the HOB arena.
  struct RawRange {
    size_t begin;
    size_t end;
  };

  // foundation::Platform
  void Notified(const pi::Guid& ppi, pi::Status status) override;
  void ServiceCalled(Service service) override { calls_.push_back(service); }
  pi::Status CreateHob(foundation::HobBuilder&, uint16_t type, uint16_t length,
                       void** hob) override {
    return CreateHob(type, length, hob);
  }
  pi::Status AllocatePool(foundation::HobBuilder&, pi::Uintn size, void** buffer) override {
    return AllocatePool(size, buffer);
  }
  pi::Status ReportStatusCode(pi::StatusCodeType type, pi::StatusCodeValue value, uint32_t instance,
                              const pi::Guid* callerId,
                              const pi::EFI_STATUS_CODE_DATA* data) override;
  pi::Status RegisterForShadow(pi::EFI_PEI_FILE_HANDLE fileHandle) override;
  [[noreturn]] void Reset(pi::ResetType type, pi::Status status, pi::Uintn dataSize,
                          void* data) override;
  [[noreturn]] void UnprovidedService(const char* service) override;
  [[noreturn]] void InvalidReset(const char* problem) override;

  // Builds the PPI database and the core over the arenas as they are, and places the services
  // pointer below the machine's IDT base.
  void Start();

  // Runs change on the HOB list with the bytes it may write (up to reach past the end-of-list
  // HOB's header) unpoisoned, and poisons again what lies past the end of the list afterwards.
  template <typename Change> auto ChangeHobList(size_t reach, Change change);
  size_t HobListEnd() const { return core_->Hobs().Length(); }

  Machine& machine_;
  FoundationOptions options_;
  std::unique_ptr<uint64_t[]> idt_block_;
  Arena hob_arena_;
  Arena pool_;
  size_t pool_used_ = 0;
  std::optional<foundation::FixedPpiDatabase<kPpiCapacity, kNotificationCapacity>> ppis_;
  std::optional<foundation::Foundation> core_;
  std::vector<RawRange> raw_ranges_;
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
