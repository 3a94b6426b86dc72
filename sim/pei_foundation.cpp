#include "sim/pei_foundation.h"

#include <algorithm>
#include <cstring>

#include "sim/memory_poison.h"

namespace sim {

namespace {

PeiFoundation* g_active = nullptr;

constexpr uint8_t kPoolPoison = 0xAF; // fresh pool is never zero, so clearing is observable
constexpr size_t kIdtBytes = 256;

// An arena whose bytes are all poisoned until the foundation hands them out.
uint8_t* AllocateArena(size_t bytes, uint8_t fill) {
  auto* arena = static_cast<uint8_t*>(::operator new(bytes, std::align_val_t{16}));
  std::memset(arena, fill, bytes);
  ASAN_POISON_MEMORY_REGION(arena, bytes);
  return arena;
}

void FreeArena(uint8_t* arena) { ::operator delete(arena, std::align_val_t{16}); }

bool Terminates(pi::Uintn flags) {
  return (flags & pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0;
}

} // namespace

PeiFoundation::PeiFoundation(Machine& machine, FoundationOptions options)
    : machine_(machine), options_(options), hob_arena_(nullptr, FreeArena),
      pool_(nullptr, FreeArena), boot_mode_(options.boot_mode) {
  table_.Hdr.Signature = 0x5652455320494550ull; // "PEI SERV"
  table_.Hdr.HeaderSize = sizeof(pi::EFI_PEI_SERVICES);
  table_.InstallPpi = InstallPpiThunk;
  table_.LocatePpi = LocatePpiThunk;
  table_.NotifyPpi = NotifyPpiThunk;
  table_.GetBootMode = GetBootModeThunk;
  table_.GetHobList = GetHobListThunk;
  table_.CreateHob = CreateHobThunk;
  table_.AllocatePool = AllocatePoolThunk;
  table_.ReportStatusCode = ReportStatusCodeThunk;
  table_.RegisterForShadow = RegisterForShadowThunk;
  table_.ResetSystem2 = ResetSystem2Thunk;
  context_.table = &table_;
  context_.self = this;

  // The services pointer occupies the pointer-sized slot right below the IDT base.
  idt_block_ = std::make_unique<uint64_t[]>(1 + kIdtBytes / 8);
  auto* base = reinterpret_cast<uint8_t*>(idt_block_.get()) + 8;
  *reinterpret_cast<PeiServicesPtr*>(base - sizeof(void*)) = Services();
  machine_.SetIdtBase(reinterpret_cast<uintptr_t>(base));

  hob_arena_.reset(AllocateArena(options_.hob_arena_bytes, 0));
  pool_.reset(AllocateArena(options_.pool_bytes, kPoolPoison));
  ASAN_UNPOISON_MEMORY_REGION(hob_arena_.get(), sizeof(pi::EFI_HOB_HANDOFF_INFO_TABLE));
  auto* phit = reinterpret_cast<pi::EFI_HOB_HANDOFF_INFO_TABLE*>(hob_arena_.get());
  phit->Header = {pi::EFI_HOB_TYPE_HANDOFF, sizeof(pi::EFI_HOB_HANDOFF_INFO_TABLE), 0};
  phit->Version = 9;
  phit->BootMode = boot_mode_;
  EndHobListAt(sizeof(pi::EFI_HOB_HANDOFF_INFO_TABLE));
  g_active = this;
}

PeiFoundation::~PeiFoundation() {
  if (g_active == this) {
    g_active = nullptr;
  }
  if (machine_.IdtBase() == reinterpret_cast<uintptr_t>(idt_block_.get()) + 8) {
    machine_.SetIdtBase(0);
  }
}

PeiFoundation& PeiFoundation::From(PeiServicesPtr services) {
  return *reinterpret_cast<const Context*>(services)->self;
}

pi::EFI_HOB_HANDOFF_INFO_TABLE* PeiFoundation::Phit() const {
  return reinterpret_cast<pi::EFI_HOB_HANDOFF_INFO_TABLE*>(hob_arena_.get());
}

void PeiFoundation::SetBootMode(pi::BootMode mode) {
  boot_mode_ = mode;
  Phit()->BootMode = mode;
}

pi::Status PeiFoundation::InstallPpi(const pi::EFI_PEI_PPI_DESCRIPTOR* list) {
  if (list == nullptr) {
    return pi::EFI_INVALID_PARAMETER;
  }
  for (const pi::EFI_PEI_PPI_DESCRIPTOR* d = list;; ++d) {
    if ((d->Flags & pi::EFI_PEI_PPI_DESCRIPTOR_PPI) == 0 || d->Guid == nullptr) {
      return pi::EFI_INVALID_PARAMETER;
    }
    if (Terminates(d->Flags)) {
      break;
    }
  }
  for (const pi::EFI_PEI_PPI_DESCRIPTOR* d = list;; ++d) {
    ppis_.push_back(d);
    RunNotifications(*d);
    if (Terminates(d->Flags)) {
      break;
    }
  }
  return pi::EFI_SUCCESS;
}

void PeiFoundation::RunNotifications(const pi::EFI_PEI_PPI_DESCRIPTOR& installed) {
  // Notifications registered during a callback do not see this installation again.
  const std::vector<Notification> armed = notifications_;
  for (const Notification& n : armed) {
    if (*n.descriptor->Guid == *installed.Guid) {
      const pi::Status status =
          n.descriptor->Notify(const_cast<pi::EFI_PEI_SERVICES**>(Services()),
                               const_cast<pi::EFI_PEI_NOTIFY_DESCRIPTOR*>(n.descriptor),
                               const_cast<void*>(installed.Ppi));
      notification_results_.push_back(NotificationRecord{*installed.Guid, status});
    }
  }
}

pi::Status PeiFoundation::LocatePpi(const pi::Guid& guid, pi::Uintn instance,
                                    pi::EFI_PEI_PPI_DESCRIPTOR** descriptor, void** ppi) {
  pi::Uintn seen = 0;
  for (const pi::EFI_PEI_PPI_DESCRIPTOR* d : ppis_) {
    if (*d->Guid == guid && seen++ == instance) {
      if (descriptor != nullptr) {
        *descriptor = const_cast<pi::EFI_PEI_PPI_DESCRIPTOR*>(d);
      }
      if (ppi != nullptr) {
        *ppi = const_cast<void*>(d->Ppi);
      }
      return pi::EFI_SUCCESS;
    }
  }
  return pi::EFI_NOT_FOUND;
}

pi::Status PeiFoundation::NotifyPpi(const pi::EFI_PEI_NOTIFY_DESCRIPTOR* list) {
  if (list == nullptr) {
    return pi::EFI_INVALID_PARAMETER;
  }
  for (const pi::EFI_PEI_NOTIFY_DESCRIPTOR* d = list;; ++d) {
    if ((d->Flags & pi::EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK) == 0 || d->Guid == nullptr ||
        d->Notify == nullptr) {
      return pi::EFI_INVALID_PARAMETER;
    }
    if (Terminates(d->Flags)) {
      break;
    }
  }
  for (const pi::EFI_PEI_NOTIFY_DESCRIPTOR* d = list;; ++d) {
    notifications_.push_back(Notification{d});
    if (Terminates(d->Flags)) {
      break;
    }
  }
  return pi::EFI_SUCCESS;
}

pi::Status PeiFoundation::CreateHob(uint16_t type, uint16_t length, void** hob) {
  const size_t index = create_hob_calls_++;
  if (hob == nullptr || length < sizeof(pi::EFI_HOB_GENERIC_HEADER)) {
    return pi::EFI_INVALID_PARAMETER;
  }
  if (create_hob_fault_ && create_hob_fault_(index, length)) {
    return pi::EFI_OUT_OF_RESOURCES;
  }
  size_t built = length;
  if (options_.round_hob_lengths) {
    built = (built + 7) & ~size_t{7};
    if (built > 0xFFF8) {
      return pi::EFI_OUT_OF_RESOURCES;
    }
  }
  if (hob_end_ + built + sizeof(pi::EFI_HOB_GENERIC_HEADER) > options_.hob_arena_bytes) {
    return pi::EFI_OUT_OF_RESOURCES;
  }
  uint8_t* at = hob_arena_.get() + hob_end_;
  EndHobListAt(hob_end_ + built);
  // HOB contents are whatever the memory held; poison makes uncleared bytes visible.
  std::memset(at, kPoolPoison, built);
  *reinterpret_cast<pi::EFI_HOB_GENERIC_HEADER*>(at) = {type, static_cast<uint16_t>(built), 0};
  *hob = at;
  return pi::EFI_SUCCESS;
}

bool PeiFoundation::AppendRawHobs(std::span<const uint8_t> bytes) {
  if (hob_end_ + bytes.size() + sizeof(pi::EFI_HOB_GENERIC_HEADER) > options_.hob_arena_bytes) {
    return false;
  }
  const size_t begin = hob_end_;
  EndHobListAt(begin + bytes.size());
  if (!bytes.empty()) {
    std::memcpy(hob_arena_.get() + begin, bytes.data(), bytes.size());
  }
  raw_ranges_.push_back(RawRange{begin, begin + bytes.size()});
  return true;
}

void PeiFoundation::EndHobListAt(size_t offset) {
  constexpr size_t kEndSize = sizeof(pi::EFI_HOB_GENERIC_HEADER);
  ASAN_UNPOISON_MEMORY_REGION(hob_arena_.get() + hob_end_, offset + kEndSize - hob_end_);
  hob_end_ = offset;
  auto* end = reinterpret_cast<pi::EFI_HOB_GENERIC_HEADER*>(hob_arena_.get() + hob_end_);
  *end = {pi::EFI_HOB_TYPE_END_OF_HOB_LIST, kEndSize, 0};
  Phit()->EfiEndOfHobList = reinterpret_cast<uintptr_t>(end);
}

pi::Status PeiFoundation::AllocatePool(pi::Uintn size, void** buffer) {
  const size_t index = pool_calls_++;
  if (buffer == nullptr) {
    return pi::EFI_INVALID_PARAMETER;
  }
  if (pool_fault_ && pool_fault_(index, size)) {
    return pi::EFI_OUT_OF_RESOURCES;
  }
  const size_t rounded = (size + 15) & ~size_t{15};
  // Every allocation, even of 0 bytes, gets an address of its own.
  const size_t take = rounded == 0 ? 16 : rounded;
  if (size > options_.pool_bytes || pool_used_ + take > options_.pool_bytes) {
    return pi::EFI_OUT_OF_RESOURCES;
  }
  *buffer = pool_.get() + pool_used_;
  pool_used_ += take;
  // The bytes past the size asked for stay poisoned: using them is reported.
  ASAN_UNPOISON_MEMORY_REGION(*buffer, size);
  return pi::EFI_SUCCESS;
}

void* PeiFoundation::AddGuidHob(const pi::Guid& name, std::span<const uint8_t> data) {
  void* hob = nullptr;
  if (data.size() > pi::MaxGuidHobDataLength ||
      pi::IsError(CreateHob(pi::EFI_HOB_TYPE_GUID_EXTENSION,
                            static_cast<uint16_t>(data.size() + sizeof(pi::EFI_HOB_GUID_TYPE)),
                            &hob))) {
    return nullptr;
  }
  auto* guid_hob = static_cast<pi::EFI_HOB_GUID_TYPE*>(hob);
  guid_hob->Name = name;
  if (!data.empty()) {
    std::memcpy(reinterpret_cast<uint8_t*>(guid_hob) + pi::GuidHobDataOffset, data.data(),
                data.size());
  }
  return reinterpret_cast<uint8_t*>(guid_hob) + pi::GuidHobDataOffset;
}

bool PeiFoundation::IsPpiInstalled(const pi::Guid& guid) const {
  return std::any_of(ppis_.begin(), ppis_.end(),
                     [&](const pi::EFI_PEI_PPI_DESCRIPTOR* d) { return *d->Guid == guid; });
}

std::vector<pi::Guid> PeiFoundation::InstalledPpis() const {
  std::vector<pi::Guid> guids;
  for (const pi::EFI_PEI_PPI_DESCRIPTOR* d : ppis_) {
    guids.push_back(*d->Guid);
  }
  return guids;
}

std::vector<const pi::EFI_HOB_GENERIC_HEADER*> PeiFoundation::Hobs() const {
  std::vector<const pi::EFI_HOB_GENERIC_HEADER*> hobs;
  auto header = [this](size_t at) {
    return reinterpret_cast<const pi::EFI_HOB_GENERIC_HEADER*>(hob_arena_.get() + at);
  };
  auto raw = raw_ranges_.begin();
  size_t at = 0;
  for (;;) {
    if (raw != raw_ranges_.end() && at == raw->begin) {
      // Raw bytes: every HOB that lies wholly inside them, up to the first that does not.
      for (size_t inner = raw->begin; inner + sizeof(pi::EFI_HOB_GENERIC_HEADER) <= raw->end;) {
        const auto* h = header(inner);
        if (h->HobLength < sizeof(pi::EFI_HOB_GENERIC_HEADER) || h->HobLength > raw->end - inner) {
          break;
        }
        hobs.push_back(h);
        inner += h->HobLength;
      }
      at = raw->end;
      ++raw;
      continue;
    }
    const auto* h = header(at);
    hobs.push_back(h);
    if (at == hob_end_) {
      return hobs;
    }
    at += h->HobLength;
  }
}

std::vector<GuidHobView> PeiFoundation::GuidHobs(const pi::Guid& name) const {
  std::vector<GuidHobView> views;
  for (const pi::EFI_HOB_GENERIC_HEADER* h : Hobs()) {
    // A GUID HOB too short for its name (raw bytes can hold one) has no name to match.
    if (h->HobType != pi::EFI_HOB_TYPE_GUID_EXTENSION ||
        h->HobLength < sizeof(pi::EFI_HOB_GUID_TYPE)) {
      continue;
    }
    const auto* g = reinterpret_cast<const pi::EFI_HOB_GUID_TYPE*>(h);
    if (g->Name == name) {
      const auto* data = reinterpret_cast<const uint8_t*>(g) + sizeof(pi::EFI_HOB_GUID_TYPE);
      views.push_back(GuidHobView{g, {data, h->HobLength - sizeof(pi::EFI_HOB_GUID_TYPE)}});
    }
  }
  return views;
}

size_t PeiFoundation::CallCount(Service service) const {
  return static_cast<size_t>(std::count(calls_.begin(), calls_.end(), service));
}

pi::Status SIM_EFIAPI PeiFoundation::InstallPpiThunk(PeiServicesPtr services,
                                                     const pi::EFI_PEI_PPI_DESCRIPTOR* list) {
  PeiFoundation& self = From(services);
  self.calls_.push_back(Service::InstallPpi);
  return self.InstallPpi(list);
}

pi::Status SIM_EFIAPI PeiFoundation::LocatePpiThunk(PeiServicesPtr services, const pi::Guid* guid,
                                                    pi::Uintn instance,
                                                    pi::EFI_PEI_PPI_DESCRIPTOR** descriptor,
                                                    void** ppi) {
  PeiFoundation& self = From(services);
  self.calls_.push_back(Service::LocatePpi);
  if (guid == nullptr) {
    return pi::EFI_INVALID_PARAMETER;
  }
  return self.LocatePpi(*guid, instance, descriptor, ppi);
}

pi::Status SIM_EFIAPI PeiFoundation::NotifyPpiThunk(PeiServicesPtr services,
                                                    const pi::EFI_PEI_NOTIFY_DESCRIPTOR* list) {
  PeiFoundation& self = From(services);
  self.calls_.push_back(Service::NotifyPpi);
  return self.NotifyPpi(list);
}

pi::Status SIM_EFIAPI PeiFoundation::GetBootModeThunk(PeiServicesPtr services, pi::BootMode* mode) {
  PeiFoundation& self = From(services);
  self.calls_.push_back(Service::GetBootMode);
  if (mode == nullptr) {
    return pi::EFI_INVALID_PARAMETER;
  }
  *mode = self.boot_mode_;
  return pi::EFI_SUCCESS;
}

pi::Status SIM_EFIAPI PeiFoundation::GetHobListThunk(PeiServicesPtr services, void** list) {
  PeiFoundation& self = From(services);
  self.calls_.push_back(Service::GetHobList);
  if (list == nullptr) {
    return pi::EFI_INVALID_PARAMETER;
  }
  *list = self.HobList();
  return pi::EFI_SUCCESS;
}

pi::Status SIM_EFIAPI PeiFoundation::CreateHobThunk(PeiServicesPtr services, uint16_t type,
                                                    uint16_t length, void** hob) {
  PeiFoundation& self = From(services);
  self.calls_.push_back(Service::CreateHob);
  return self.CreateHob(type, length, hob);
}

pi::Status SIM_EFIAPI PeiFoundation::AllocatePoolThunk(PeiServicesPtr services, pi::Uintn size,
                                                       void** buffer) {
  PeiFoundation& self = From(services);
  self.calls_.push_back(Service::AllocatePool);
  return self.AllocatePool(size, buffer);
}

pi::Status SIM_EFIAPI PeiFoundation::ReportStatusCodeThunk(
    PeiServicesPtr services, pi::StatusCodeType type, pi::StatusCodeValue value, uint32_t instance,
    const pi::Guid* caller, const pi::EFI_STATUS_CODE_DATA* data) {
  PeiFoundation& self = From(services);
  self.calls_.push_back(Service::ReportStatusCode);
  std::optional<pi::Guid> caller_id;
  if (caller != nullptr) {
    caller_id = *caller;
  }
  self.status_codes_.push_back(StatusCodeRecord{type, value, instance, caller_id, data != nullptr});
  return pi::EFI_SUCCESS;
}

pi::Status SIM_EFIAPI PeiFoundation::RegisterForShadowThunk(pi::EFI_PEI_FILE_HANDLE handle) {
  PeiFoundation& self = *g_active;
  self.calls_.push_back(Service::RegisterForShadow);
  if (self.shadow_answer_) {
    return *self.shadow_answer_;
  }
  auto& seen = self.shadow_registered_;
  if (std::find(seen.begin(), seen.end(), handle) != seen.end()) {
    return pi::EFI_ALREADY_STARTED;
  }
  seen.push_back(handle);
  return pi::EFI_SUCCESS;
}

void SIM_EFIAPI PeiFoundation::ResetSystem2Thunk(pi::ResetType type, pi::Status, pi::Uintn, void*) {
  PeiFoundation& self = *g_active;
  self.calls_.push_back(Service::ResetSystem2);
  throw PlatformReset(type);
}

} // namespace sim
