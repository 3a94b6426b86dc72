/*
 * Runs the Foundation core over two arenas of fixed size and records what passes through it. Start
 * builds the PPI database, then the core over the HOB arena, and publishes the services pointer
 * below the IDT base; the constructor and Renew both end with it. Additions to the HOB list go
 * through ChangeHobList, which opens the arena's poisoned bytes for the change and closes the rest
 * afterwards, while pool memory is handed out front to back and opened piece by piece. Hobs reads
 * the list back in runs, using the offsets that AppendRawHobs recorded.
 */
#include "sim/pei_foundation.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "formats/hob_list.h"
#include "sim/memory_poison.h"

namespace sim {

namespace {

constexpr uint8_t kPoolPoison = 0xAF; // fresh pool is never zero, so clearing is observable
constexpr size_t kIdtBytes = 256;
constexpr size_t kEndHobBytes = sizeof(pi::EFI_HOB_GENERIC_HEADER);
// The PHIT and the end-of-list HOB: the least a HOB list is.
constexpr size_t kEmptyListBytes = sizeof(pi::EFI_HOB_HANDOFF_INFO_TABLE) + kEndHobBytes;
// The most one HOB can take: a HobLength of 0xFFFF rounded up to 8.
constexpr size_t kLongestHob = 0x10000;

// An arena whose bytes are all poisoned until the foundation hands them out.
uint8_t* AllocateArena(size_t bytes, uint8_t fill) {
  // The 16-byte alignment of the base, with sizes rounded to 16 in AllocatePool, keeps each pool
  // allocation aligned to 16.
  auto* arena = static_cast<uint8_t*>(::operator new (bytes, std::align_val_t{16}));
  // Filled before it is poisoned, as a sanitizer reports writes to poisoned bytes.
  std::memset(arena, fill, bytes);
  ASAN_POISON_MEMORY_REGION(arena, bytes);
  return arena;
}

void FreeArena(uint8_t* arena) {
  ::operator delete (arena, std::align_val_t{16});
}

// The HOB arena, with room for the core's empty list unpoisoned.
uint8_t* AllocateHobArena(size_t bytes) {
  if (bytes < kEmptyListBytes) {
    throw std::invalid_argument("the HOB arena of " + std::to_string(bytes) +
                                " bytes cannot hold the PHIT and the end-of-list HOB (" +
                                std::to_string(kEmptyListBytes) + " bytes)");
  }
  uint8_t* arena = AllocateArena(bytes, 0);
  // Start has the core build the empty list outside ChangeHobList, so these bytes must be open
  // beforehand.
  ASAN_UNPOISON_MEMORY_REGION(arena, kEmptyListBytes);
  return arena;
}

foundation::HobOptions HobOptionsOf(const FoundationOptions& options) {
  return {options.round_hob_lengths, kPoolPoison};
}

} // namespace

PeiFoundation::PeiFoundation(Machine& machine, FoundationOptions options)
    : machine_(machine), options_(options),
      hob_arena_(AllocateHobArena(options.hob_arena_bytes), FreeArena),
      pool_(AllocateArena(options.pool_bytes, kPoolPoison), FreeArena) {
  // The services pointer occupies the pointer-sized slot right below the IDT base.
  idt_block_ = std::make_unique<uint64_t[]>(1 + kIdtBytes / 8);
  Start();
}

void PeiFoundation::Start() {
  // The core is given a reference to the database, so the database is built first.
  ppis_.emplace();
  foundation::Platform& platform = *this;
  core_.emplace(platform, *ppis_, hob_arena_.get(), static_cast<uint32_t>(options_.hob_arena_bytes),
                options_.boot_mode, HobOptionsOf(options_));
  // The block's first 8 bytes hold the pointer and the IDT follows: for a block at 0x1000 the base
  // is 0x1008, and an 8-byte pointer is stored at 0x1000.
  auto* base = reinterpret_cast<uint8_t*>(idt_block_.get()) + 8;
  *reinterpret_cast<PeiServicesPtr*>(base - sizeof(void*)) = Services();
  machine_.SetIdtBase(reinterpret_cast<uintptr_t>(base));
}

void PeiFoundation::Renew() {
  // Everything past the list's end and past the pool's last allocation is still as it was made
  // (poisoned, so in the fuzz build nothing wrote there unreported); only what lies before needs
  // filling and poisoning again.
  const size_t hob_used = HobListEnd();
  // Destroyed in the reverse of Start's order, because the core refers to the database.
  core_.reset();
  ppis_.reset();
  ASAN_UNPOISON_MEMORY_REGION(hob_arena_.get(), hob_used);
  std::memset(hob_arena_.get(), 0, hob_used);
  // The room for the empty list stays open for the core that Start builds below.
  ASAN_POISON_MEMORY_REGION(hob_arena_.get() + kEmptyListBytes, hob_used - kEmptyListBytes);
  ASAN_UNPOISON_MEMORY_REGION(pool_.get(), pool_used_);
  std::memset(pool_.get(), kPoolPoison, pool_used_);
  ASAN_POISON_MEMORY_REGION(pool_.get(), pool_used_);
  pool_used_ = 0;
  raw_ranges_.clear();
  shadow_registered_.clear();
  shadow_answer_.reset();
  create_hob_fault_ = nullptr;
  pool_fault_ = nullptr;
  create_hob_calls_ = 0;
  pool_calls_ = 0;
  status_codes_.clear();
  notification_results_.clear();
  calls_.clear();
  Start();
}

PeiFoundation::~PeiFoundation() {
  // Cleared only while it still points into this object's block, so a base set since by something
  // else is kept.
  if (machine_.IdtBase() == reinterpret_cast<uintptr_t>(idt_block_.get()) + 8) {
    machine_.SetIdtBase(0);
  }
}

// The opened range starts at the end-of-list HOB, which an addition overwrites and places anew,
// and is cut off at the arena's end. For a list ending at 200 with an 8-byte end HOB and a reach
// of 32, bytes 192 to 232 are opened. A 32-byte HOB moves the end to 232 and nothing is poisoned
// again; a refused one leaves it at 200, and the 32 bytes after it are closed. The inner min keeps
// the size from wrapping if the list ends past the range.
template <typename Change> auto PeiFoundation::ChangeHobList(size_t reach, Change change) {
  const size_t from = HobListEnd() - kEndHobBytes;
  const size_t to = std::min(options_.hob_arena_bytes, from + reach + kEndHobBytes);
  ASAN_UNPOISON_MEMORY_REGION(hob_arena_.get() + from, to - from);
  const auto result = change();
  ASAN_POISON_MEMORY_REGION(hob_arena_.get() + HobListEnd(), to - std::min(to, HobListEnd()));
  return result;
}

pi::Status PeiFoundation::InstallPpi(const pi::EFI_PEI_PPI_DESCRIPTOR* list) {
  return core_->Ppis().Install(list);
}

pi::Status PeiFoundation::LocatePpi(const pi::Guid& guid, pi::Uintn instance,
                                    pi::EFI_PEI_PPI_DESCRIPTOR** descriptor, void** ppi) {
  return core_->Ppis().Locate(&guid, instance, descriptor, ppi);
}

pi::Status PeiFoundation::NotifyPpi(const pi::EFI_PEI_NOTIFY_DESCRIPTOR* list) {
  return core_->Ppis().Notify(list);
}

void PeiFoundation::Notified(const pi::Guid& ppi, pi::Status status) {
  notification_results_.push_back(NotificationRecord{ppi, status});
}

pi::Status PeiFoundation::CreateHob(uint16_t type, uint16_t length, void** hob) {
  // Counted before the fault predicate is asked, so a call made to fail uses up an index too. The
  // module's calls arrive here through the private override and share the count.
  const size_t index = create_hob_calls_++;
  if (create_hob_fault_ && create_hob_fault_(index, length)) {
    return pi::EFI_OUT_OF_RESOURCES;
  }
  return ChangeHobList(kLongestHob, [&] { return core_->Hobs().Create(type, length, hob); });
}

bool PeiFoundation::AppendRawHobs(std::span<const uint8_t> bytes) {
  // Checked first, so that the narrowing to uint32_t below cannot turn an oversized request into a
  // small one that fits.
  if (bytes.size() > options_.hob_arena_bytes) {
    return false;
  }
  void* at = ChangeHobList(
      bytes.size(), [&] { return core_->Hobs().Append(static_cast<uint32_t>(bytes.size())); });
  if (at == nullptr) {
    return false;
  }
  if (!bytes.empty()) {
    // The list is poisoned again only past its end by now, and these bytes lie before it, so they
    // are still open.
    std::memcpy(at, bytes.data(), bytes.size());
  }
  const auto begin = static_cast<size_t>(static_cast<uint8_t*>(at) - hob_arena_.get());
  // Appends go at the list's end, so the ranges stay in ascending order without overlap, which
  // Hobs relies on.
  raw_ranges_.push_back(RawRange{begin, begin + bytes.size()});
  return true;
}

pi::Status PeiFoundation::AllocatePool(pi::Uintn size, void** buffer) {
  // Even a call refused for a null buffer takes an index.
  const size_t index = pool_calls_++;
  if (buffer == nullptr) {
    return pi::EFI_INVALID_PARAMETER;
  }
  if (pool_fault_ && pool_fault_(index, size)) {
    return pi::EFI_OUT_OF_RESOURCES;
  }
  // Rounds up to a multiple of 16: 20 becomes 35 with its low four bits cleared, 32. A size of 0
  // stays 0 and is raised to 16 below.
  const size_t rounded = (size + 15) & ~size_t{15};
  // Every allocation, even of 0 bytes, gets an address of its own.
  const size_t take = rounded == 0 ? 16 : rounded;
  // The size is tested by itself first because rounding one near the type's maximum wraps to 0,
  // which would otherwise pass as a 16-byte request.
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
  // The limit is tested before the call, so the cast to 16 bits loses nothing and an oversized
  // request uses no CreateHob index. An injected CreateHob fault makes this return null as well.
  if (data.size() > pi::MaxGuidHobDataLength ||
      pi::IsError(CreateHob(pi::EFI_HOB_TYPE_GUID_EXTENSION,
                            static_cast<uint16_t>(data.size() + sizeof(pi::EFI_HOB_GUID_TYPE)),
                            &hob))) {
    return nullptr;
  }
  auto* guid_hob = static_cast<pi::EFI_HOB_GUID_TYPE*>(hob);
  guid_hob->Name = name;
  // An empty span may have a null pointer, which memcpy must not be given even for 0 bytes.
  if (!data.empty()) {
    std::memcpy(reinterpret_cast<uint8_t*>(guid_hob) + pi::GuidHobDataOffset, data.data(),
                data.size());
  }
  return reinterpret_cast<uint8_t*>(guid_hob) + pi::GuidHobDataOffset;
}

bool PeiFoundation::IsPpiInstalled(const pi::Guid& guid) const {
  const foundation::PpiVector& installed = core_->Ppis().Installed();
  return std::any_of(installed.begin(), installed.end(),
                     [&](const pi::EFI_PEI_PPI_DESCRIPTOR* d) { return *d->Guid == guid; });
}

std::vector<pi::Guid> PeiFoundation::InstalledPpis() const {
  std::vector<pi::Guid> guids;
  for (const pi::EFI_PEI_PPI_DESCRIPTOR* d : core_->Ppis().Installed()) {
    guids.push_back(*d->Guid);
  }
  return guids;
}

std::vector<const pi::EFI_HOB_GENERIC_HEADER*> PeiFoundation::Hobs() const {
  std::vector<const pi::EFI_HOB_GENERIC_HEADER*> hobs;
  // The list is runs of bytes: those the foundation built, which hold whole HOBs, and each raw
  // range, which holds what it holds. Every run is read on its own.
  const auto read = [&](size_t begin, size_t end) {
    formats::HobRun run(hob_arena_.get() + begin, end - begin, begin);
    // Next ends the loop at the run's end or at a HOB it refuses, and the following run is still
    // read.
    for (formats::Hob hob; run.Next(hob);) {
      hobs.push_back(reinterpret_cast<const pi::EFI_HOB_GENERIC_HEADER*>(hob.Bytes));
    }
  };
  size_t at = 0;
  // Each pass reads the foundation's bytes before a raw range and then the range itself. With a
  // raw range of 96 to 136 in a list ending at 200, the runs are 0 to 96, 96 to 136 and, after the
  // loop, 136 to 200.
  for (const RawRange& raw : raw_ranges_) {
    read(at, raw.begin);
    read(raw.begin, raw.end);
    at = raw.end;
  }
  read(at, HobListEnd());
  return hobs;
}

std::vector<GuidHobView> PeiFoundation::GuidHobs(const pi::Guid& name) const {
  std::vector<GuidHobView> views;
  for (const pi::EFI_HOB_GENERIC_HEADER* h : Hobs()) {
    if (h->HobType != pi::EFI_HOB_TYPE_GUID_EXTENSION) {
      continue;
    }
    const auto* g = reinterpret_cast<const pi::EFI_HOB_GUID_TYPE*>(h);
    if (g->Name == name) {
      const auto* data = reinterpret_cast<const uint8_t*>(g) + sizeof(pi::EFI_HOB_GUID_TYPE);
      // The data size comes from HobLength, so where lengths are rounded up the view includes the
      // padding after the caller's bytes.
      views.push_back(GuidHobView{g, {data, h->HobLength - sizeof(pi::EFI_HOB_GUID_TYPE)}});
    }
  }
  return views;
}

size_t PeiFoundation::CallCount(Service service) const {
  return static_cast<size_t>(std::count(calls_.begin(), calls_.end(), service));
}

pi::Status PeiFoundation::ReportStatusCode(pi::StatusCodeType type, pi::StatusCodeValue value,
                                           uint32_t instance, const pi::Guid* callerId,
                                           const pi::EFI_STATUS_CODE_DATA* data) {
  // The GUID is copied, so the record does not depend on the caller's pointer after the call. Of
  // data only its presence is kept.
  std::optional<pi::Guid> caller_id;
  if (callerId != nullptr) {
    caller_id = *callerId;
  }
  status_codes_.push_back(StatusCodeRecord{type, value, instance, caller_id, data != nullptr});
  return pi::EFI_SUCCESS;
}

pi::Status PeiFoundation::RegisterForShadow(pi::EFI_PEI_FILE_HANDLE fileHandle) {
  // An override answers without registering the handle, so once it is lifted the first call for
  // that handle still succeeds.
  if (shadow_answer_) {
    return *shadow_answer_;
  }
  if (std::find(shadow_registered_.begin(), shadow_registered_.end(), fileHandle) !=
      shadow_registered_.end()) {
    return pi::EFI_ALREADY_STARTED;
  }
  shadow_registered_.push_back(fileHandle);
  return pi::EFI_SUCCESS;
}

void PeiFoundation::Reset(pi::ResetType type, pi::Status, pi::Uintn, void*) {
  // Throwing keeps control from returning to the caller of the reset. PlatformReset is a
  // std::runtime_error and ServiceMisuse a std::logic_error, so a handler for one base does not
  // catch the other.
  throw PlatformReset(type);
}

void PeiFoundation::UnprovidedService(const char* service) {
  throw ServiceMisuse(std::string("the module called the PEI service ") + service +
                      ", which no PEIM may call on this platform");
}

void PeiFoundation::InvalidReset(const char* problem) {
  throw ServiceMisuse(std::string("the module called ResetSystem2 ") + problem);
}

} // namespace sim
