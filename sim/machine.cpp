/*
 * Routes simulated hardware accesses to mapped regions, I/O port readers and MSR values, and
 * passes them to the optional trace and check. Reads that the inline fast path cannot answer come
 * to ReadRegion, which finds the mapping, charges its ticks and remembers the value in quiet_ for
 * as long as the region promises it is stable. Writes and mapping changes drop that memory. Time
 * is a tick counter that advances only through simulated activity.
 */
#include "sim/machine.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

uint64_t RomRegion::Read(uint32_t offset, unsigned width) {
  uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    // A 64-bit position keeps an offset near 4 GiB from wrapping to the start; bytes past the end
    // read as 0xFF.
    const uint64_t at = static_cast<uint64_t>(offset) + i;
    const uint8_t byte = at < bytes_.size() ? bytes_[at] : 0xFF;
    value |= static_cast<uint64_t>(byte) << (8 * i);
  }
  return value;
}

// The stall length depends on tsc_hz_, which is declared before stall_ticks_ and so is already
// set: 30 microseconds come to 72000 ticks.
Machine::Machine() : stall_ticks_(TicksFromMicroseconds(30)) {
  // CPUID leaf 0x15: 24 MHz crystal, ratio 100/1, so the counter runs at 2.4 GHz.
  SetCpuid(0x15, CpuidRegisters{1, 100, 24000000, 0});
}

void Machine::Map(uint32_t base, uint64_t size, std::shared_ptr<MmioRegion> region,
                  uint64_t access_ticks) {
  const uint64_t end = static_cast<uint64_t>(base) + size;
  if (size == 0 || end > 0x100000000ull) {
    throw std::invalid_argument("region outside the 4 GiB physical address space");
  }
  for (const auto& [other_base, other] : mappings_) {
    if (base < other.base + other.size && other.base < end) {
      throw std::invalid_argument("overlapping physical regions");
    }
  }
  mappings_[base] = Mapping{base, size, std::move(region), access_ticks};
  // The remembered read may belong to an address whose mapping has just changed.
  quiet_.valid = false;
}

std::shared_ptr<RomRegion> Machine::MapFlash(std::vector<uint8_t> bytes) {
  const uint64_t size = bytes.size();
  if (size == 0 || size > 0x100000000ull) {
    throw std::invalid_argument("flash image must hold between 1 byte and 4 GiB");
  }
  auto rom = std::make_shared<RomRegion>(std::move(bytes));
  Map(static_cast<uint32_t>(0x100000000ull - size), size, rom);
  return rom;
}

void Machine::Unmap(uint32_t base) {
  mappings_.erase(base);
  quiet_.valid = false;
}

Machine::Mapping* Machine::Find(uint32_t address, unsigned width) {
  // This finds the first base above address. As mappings never overlap, only the one before it can
  // contain the address.
  auto it = mappings_.upper_bound(address);
  if (it == mappings_.begin()) {
    return nullptr;
  }
  --it;
  Mapping& m = it->second;
  // An access that crosses the region's end counts as unclaimed as a whole, even if another region
  // starts there.
  if (static_cast<uint64_t>(address) + width > m.base + m.size) {
    return nullptr;
  }
  return &m;
}

uint64_t Machine::ReadRegion(uint32_t address, unsigned width) {
  polling_quiet_ = false;
  Mapping* m = Find(address, width);
  if (m == nullptr) {
    // Shifting a 64-bit value by 64 is undefined, so width 8 takes its own branch; width 2 gives
    // 0xFFFF.
    const uint64_t ones = width >= 8 ? ~0ull : ((1ull << (8 * width)) - 1);
    Record(AccessKind::Memory, Direction::Read, address, width, ones, true);
    return ones;
  }
  ticks_ += m->access_ticks;
  const auto offset = static_cast<uint32_t>(address - m->base);
  const uint64_t value = m->region->Read(offset, width);
  Record(AccessKind::Memory, Direction::Read, address, width, value, false);
  const uint64_t until = m->region->StableUntil(offset, width);
  // The promise is kept only if it reaches beyond the current time, so a region returning 0 is
  // asked again on each read.
  quiet_ = QuietRead{until > ticks_, address, width, value, until, m->access_ticks};
  return value;
}

void Machine::Write(uint32_t address, unsigned width, uint64_t value) {
  quiet_.valid = false;
  polling_quiet_ = false;
  Mapping* m = Find(address, width);
  Record(AccessKind::Memory, Direction::Write, address, width, value, m == nullptr);
  if (m == nullptr) {
    return;
  }
  ticks_ += m->access_ticks;
  m->region->Write(static_cast<uint32_t>(address - m->base), width, value);
}

void Machine::SetIoPort(uint16_t port, std::function<uint16_t()> reader) {
  io_ports_[port] = std::move(reader);
}

uint16_t Machine::IoRead16(uint16_t port) {
  auto it = io_ports_.find(port);
  const bool unclaimed = it == io_ports_.end();
  const uint16_t value = unclaimed ? 0xFFFF : it->second();
  Record(AccessKind::Io, Direction::Read, port, 2, value, unclaimed);
  return value;
}

uint64_t Machine::ReadMsr(uint32_t index) {
  auto it = msrs_.find(index);
  const bool unclaimed = it == msrs_.end();
  const uint64_t value = unclaimed ? 0 : it->second;
  Record(AccessKind::Msr, Direction::Read, index, 8, value, unclaimed);
  return value;
}

uint64_t Machine::CpuidCount(uint32_t leaf) const {
  auto it = std::find_if(cpuid_.begin(), cpuid_.end(),
                         [leaf](const CpuidLeaf& known) { return known.leaf == leaf; });
  return it == cpuid_.end() ? 0 : it->count;
}

Machine::CpuidLeaf& Machine::AddLeaf(uint32_t leaf) {
  // The returned reference lasts only until the next leaf is added, since growth may move the
  // vector's elements.
  return cpuid_.emplace_back(CpuidLeaf{leaf, std::nullopt});
}

// Split into whole seconds and the rest so that no product overflows 64 bits.
uint64_t Machine::TicksFromMicroseconds(uint64_t us) const {
  // For 1500000 microseconds, one whole second gives 2400000000 ticks and the rest 1200000000.
  return us / 1000000 * tsc_hz_ + us % 1000000 * tsc_hz_ / 1000000;
}

uint64_t Machine::Microseconds() const {
  // The result rounds down: 2399 ticks are 0 microseconds, 2400 are 1.
  return ticks_ / tsc_hz_ * 1000000 + ticks_ % tsc_hz_ * 1000000 / tsc_hz_;
}

void Machine::StartTrace() {
  trace_.clear();
  tracing_ = true;
  observed_ = true;
}

void Machine::Observe(const Access& access) {
  // The check runs before the access joins the trace.
  if (access_check_ != nullptr) {
    access_check_(access);
  }
  if (tracing_) {
    trace_.push_back(access);
  }
}

} // namespace sim
