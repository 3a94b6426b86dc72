/*
 * Wraps two PEI Foundation implementations as interchangeable test subjects, so one test body can
 * run against either. MakeSubject picks the wrapper for a kind, and a test then reaches the
 * services through Services(). Calls that may end the boot go through End, which turns the
 * platform's own exceptions into an Ending value. Each subject owns the memory or machine its
 * foundation runs on, so both live exactly as long as the subject.
 */
#include "tests/foundation/foundation_subjects.h"

#include <vector>

#include "platforms/qemu/foundation/pei_services.h"
#include "platforms/qemu/host/rom_host_seams.h"
#include "sim/machine.h"
#include "sim/pei_foundation.h"

namespace foundation_test {
namespace {

class RomSubject final : public Subject {
public:
  RomSubject() : foundation_(reinterpret_cast<uintptr_t>(memory_.data()), kHobMemory, kBootMode) {
    qemu_test::TakeConsole();
  }

  const pi::EFI_PEI_SERVICES** Services() const override { return foundation_.Core.Services(); }
  bool RoundsHobLengths() const override { return true; }
  bool PoolInHobs() const override { return true; }
  uint32_t PpiCapacity() const override { return qemu::PpiCapacity; }
  uint32_t NotificationCapacity() const override { return qemu::NotificationCapacity; }
  // Only the two seam exceptions become an Ending; anything else call throws passes through to the
  // test.
  Ending End(const std::function<void()>& call) override {
    try {
      call();
    } catch (const qemu_test::RomReset& reset) {
      return {Ending::Kind::Reset, reset.type, {}};
    } catch (const qemu_test::RomExit& exit) {
      return {Ending::Kind::Refused, 0, exit.what()};
    }
    return {};
  }

private:
  // Must stay declared before foundation_, whose constructor receives this buffer's address. The
  // 64-bit elements give it 8-byte alignment: 0x4000 / 8 = 0x800 of them.
  std::vector<uint64_t> memory_ = std::vector<uint64_t>(kHobMemory / 8);
  qemu::Foundation foundation_;
};

class SimulatorSubject final : public Subject {
public:
  explicit SimulatorSubject(bool round) : round_(round), foundation_(machine_, Options(round)) {}

  const pi::EFI_PEI_SERVICES** Services() const override { return foundation_.Services(); }
  bool RoundsHobLengths() const override { return round_; }
  bool PoolInHobs() const override { return false; }
  uint32_t PpiCapacity() const override { return sim::PeiFoundation::kPpiCapacity; }
  uint32_t NotificationCapacity() const override {
    return sim::PeiFoundation::kNotificationCapacity;
  }
  Ending End(const std::function<void()>& call) override {
    try {
      call();
    } catch (const sim::PlatformReset& reset) {
      return {Ending::Kind::Reset, reset.reset_type, {}};
    } catch (const sim::ServiceMisuse& misuse) {
      return {Ending::Kind::Refused, 0, misuse.what()};
    }
    return {};
  }

private:
  // Static because it runs in the initializer list, before foundation_ exists.
  static sim::FoundationOptions Options(bool round) {
    sim::FoundationOptions options;
    options.hob_arena_bytes = kHobMemory;
    options.round_hob_lengths = round;
    options.boot_mode = kBootMode;
    return options;
  }

  bool round_;
  // Declared ahead of foundation_, which is constructed from it and destroyed first.
  sim::Machine machine_;
  sim::PeiFoundation foundation_;
};

} // namespace

std::unique_ptr<Subject> MakeSubject(SubjectKind kind) {
  switch (kind) {
  case SubjectKind::Rom:
    return std::make_unique<RomSubject>();
  case SubjectKind::Simulator:
    return std::make_unique<SimulatorSubject>(false);
  case SubjectKind::SimulatorRounding:
    return std::make_unique<SimulatorSubject>(true);
  }
  // Reached only by a value outside the enumerators.
  return nullptr;
}

const char* SubjectName(SubjectKind kind) {
  switch (kind) {
  case SubjectKind::Rom:
    return "Rom";
  case SubjectKind::Simulator:
    return "Simulator";
  case SubjectKind::SimulatorRounding:
    return "SimulatorRoundingHobLengths";
  }
  return "?";
}

} // namespace foundation_test
