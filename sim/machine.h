// The simulated platform's hardware: the physical address map, I/O ports, MSRs, CPUID, the
// virtual clock and the access trace. The host form of the module's hardware primitives reaches
// the machine bound with MachineBinding.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The four registers CPUID answers for a leaf.
struct CpuidRegisters {
  uint32_t Eax;
  uint32_t Ebx;
  uint32_t Ecx;
  uint32_t Edx;
};

// A device or memory behind a range of physical addresses. Offsets are from the range's base.
class MmioRegion {
public:
  virtual ~MmioRegion() = default;
  virtual uint64_t Read(uint32_t offset, unsigned width) = 0;
  virtual void Write(uint32_t offset, unsigned width, uint64_t value) = 0;
  // Asked right after a read: the virtual time (ticks) before which reading [offset, offset +
  // width) again gives the same value and changes nothing, as long as nothing is written to the
  // region. 0 promises nothing. The machine then answers such polls itself and lets each PAUSE
  // cover a whole 30-microsecond stall, so that a long timeout on a register that cannot change
  // costs little real time.
  virtual uint64_t StableUntil(uint32_t, unsigned) { return 0; }
};

// Read-only bytes, such as flash: writes are ignored.
class RomRegion : public MmioRegion {
public:
  explicit RomRegion(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t, unsigned, uint64_t) override {}
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
  std::vector<uint8_t> bytes_;
};

enum class AccessKind : uint8_t { Memory, Io, Msr, Cpuid };
enum class Direction : uint8_t { Read, Write };

struct Access {
  AccessKind kind;
  Direction direction;
  uint64_t address; // physical address, port, MSR index or CPUID leaf
  unsigned width;   // bytes
  uint64_t value;
  uint64_t ticks; // virtual time of the access
  bool unclaimed; // no region claims the address: reads are all ones
  bool operator==(const Access&) const = default;
};

struct ClockCosts {
  uint64_t pause_ticks = 8000; // one PAUSE
  uint64_t tsc_read_ticks = 1; // one RDTSC
};

class Machine {
public:
  static constexpr uint64_t kDefaultTscHz = 2400000000; // matches the default CPUID leaf 0x15

  Machine();

  // Claims [base, base + size) for region. Regions must not overlap.
  void Map(uint32_t base, uint64_t size, std::shared_ptr<MmioRegion> region,
           uint64_t access_ticks = 0);
  // Maps bytes so that they end at 0xFFFFFFFF, as flash does below the reset vector.
  std::shared_ptr<RomRegion> MapFlash(std::vector<uint8_t> bytes);
  void Unmap(uint32_t base);

  // A poll of a register its region promises stays as it is is answered here, in line: a long
  // wait makes millions of them.
  uint64_t Read(uint32_t address, unsigned width) {
    if (quiet_.valid && quiet_.address == address && quiet_.width == width &&
        ticks_ + quiet_.access_ticks < quiet_.until) {
      ticks_ += quiet_.access_ticks;
      Record(AccessKind::Memory, Direction::Read, address, width, quiet_.value, false);
      polling_quiet_ = true;
      return quiet_.value;
    }
    return ReadRegion(address, width);
  }
  void Write(uint32_t address, unsigned width, uint64_t value);

  void SetIoPort(uint16_t port, std::function<uint16_t()> reader);
  uint16_t IoRead16(uint16_t port);

  void SetMsr(uint32_t index, uint64_t value) { msrs_[index] = value; }
  uint64_t ReadMsr(uint32_t index);

  void SetCpuid(uint32_t leaf, CpuidRegisters registers) { Leaf(leaf).registers = registers; }
  CpuidRegisters Cpuid(uint32_t leaf) {
    CpuidLeaf& executed = Leaf(leaf);
    ++executed.count;
    const CpuidRegisters r = executed.registers.value_or(CpuidRegisters{0, 0, 0, 0});
    Record(AccessKind::Cpuid, Direction::Read, leaf, 4, r.Eax, !executed.registers.has_value());
    return r;
  }
  // Number of CPUID executions for leaf.
  uint64_t CpuidCount(uint32_t leaf) const;

  uint64_t ReadTsc() {
    ticks_ += costs_.tsc_read_ticks;
    return ticks_;
  }
  void Pause() {
    uint64_t step = costs_.pause_ticks;
    if (polling_quiet_) {
      // Nothing the module polls can change before quiet_.until: one PAUSE may cover a whole
      // 30-microsecond stall, but never passes that deadline.
      const uint64_t room = quiet_.until > ticks_ ? quiet_.until - ticks_ : 0;
      step = std::max(step, std::min(stall_ticks_, room));
    }
    ticks_ += step;
  }
  uint64_t Ticks() const { return ticks_; }
  uint64_t TicksFromMicroseconds(uint64_t us) const;
  uint64_t Microseconds() const;
  ClockCosts& Costs() { return costs_; }

  void StartTrace();
  void StopTrace() {
    tracing_ = false;
    observed_ = access_check_ != nullptr;
  }
  const std::vector<Access>& Trace() const { return trace_; }
  // Called with every access as it happens, traced or not, so that a check of each access needs
  // no trace; null removes it.
  using AccessCheck = void (*)(const Access&);
  void SetAccessCheck(AccessCheck check) {
    access_check_ = check;
    observed_ = tracing_ || check != nullptr;
  }

  void SetIdtBase(uintptr_t base) { idt_base_ = base; }
  uintptr_t IdtBase() const { return idt_base_; }

  // Violations of the platform's rules that a run observed (for example module data written in
  // place); the board reports them.
  void ReportFault(std::string text) { faults_.push_back(std::move(text)); }
  const std::vector<std::string>& Faults() const { return faults_; }

private:
  struct Mapping {
    uint64_t base;
    uint64_t size;
    std::shared_ptr<MmioRegion> region;
    uint64_t access_ticks;
  };
  Mapping* Find(uint32_t address, unsigned width);
  uint64_t ReadRegion(uint32_t address, unsigned width);
  // Costs a test of one flag unless a trace or a check was asked for: every poll of a long wait
  // passes here.
  void Record(AccessKind kind, Direction direction, uint64_t address, unsigned width,
              uint64_t value, bool unclaimed) {
    if (observed_) [[unlikely]] {
      Observe(Access{kind, direction, address, width, value, ticks_, unclaimed});
    }
  }
  void Observe(const Access& access);

  // The last read, while its region promises it stays as it is.
  struct QuietRead {
    bool valid = false;
    uint32_t address = 0;
    unsigned width = 0;
    uint64_t value = 0;
    uint64_t until = 0;
    uint64_t access_ticks = 0;
  };
  QuietRead quiet_;
  bool polling_quiet_ = false; // the last access was answered from quiet_

  std::map<uint64_t, Mapping> mappings_;
  std::map<uint16_t, std::function<uint16_t()>> io_ports_;
  std::map<uint32_t, uint64_t> msrs_;
  // A CPUID leaf the module executed or the platform answers. A platform answers a handful: they
  // are searched in turn, which a stall (one CPUID each) can afford.
  struct CpuidLeaf {
    uint32_t leaf;
    std::optional<CpuidRegisters> registers; // none: the leaf reads all zeros
    uint64_t count = 0;                      // executions
  };
  CpuidLeaf& Leaf(uint32_t leaf) {
    for (CpuidLeaf& known : cpuid_) {
      if (known.leaf == leaf) {
        return known;
      }
    }
    return AddLeaf(leaf);
  }
  CpuidLeaf& AddLeaf(uint32_t leaf);
  std::vector<CpuidLeaf> cpuid_;
  uint64_t ticks_ = 0;
  const uint64_t tsc_hz_ = kDefaultTscHz;
  const uint64_t stall_ticks_; // 30 microseconds, the longest step of one PAUSE
  ClockCosts costs_;
  bool tracing_ = false;
  bool observed_ = false; // tracing_ or a check is set
  std::vector<Access> trace_;
  AccessCheck access_check_ = nullptr;
  uintptr_t idt_base_ = 0;
  std::vector<std::string> faults_;
};

// Binds a machine to the module's hardware primitives for the binding's lifetime.
class MachineBinding {
public:
  explicit MachineBinding(Machine& machine);
  ~MachineBinding();
  MachineBinding(const MachineBinding&) = delete;
  MachineBinding& operator=(const MachineBinding&) = delete;

private:
  Machine* previous_;
};

Machine& CurrentMachine();

// Module data whose writes the platform undoes at the module's next hardware access: the in-place
// copy's flash data, when its writes are checked there. Before each hardware access of module code
// the data's words are compared with their original inline, and on_change runs only when one
// differs, so that each poll of a three-million-poll wait costs a few compares, not a call.
struct ModuleDataWatch {
  const volatile uint64_t* words = nullptr;
  const uint64_t* original = nullptr;
  size_t count = 0; // words; 0: nothing is watched
  void (*on_change)() = nullptr;
};
// A default-constructed watch removes the one set before.
void SetModuleDataWatch(const ModuleDataWatch& watch);

} // namespace sim
