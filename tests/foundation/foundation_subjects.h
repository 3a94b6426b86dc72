// The two PEI Foundations built on the Foundation core, behind one face for the tests of PI's
// rules: the QEMU ROM's (its sources built for the host, the console and the QEMU exit replaced by
// the host seams) and the simulator's, the latter also with rounded HOB lengths.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pi/pei_services.h"

namespace foundation_test {

enum class SubjectKind : uint8_t { Rom, Simulator, SimulatorRounding };

// How a call that ends the boot ended.
struct Ending {
  enum class Kind : uint8_t { Returned, Reset, Refused } kind = Kind::Returned;
  pi::ResetType reset_type = 0;
  std::string report; // what the platform reported of a refused call
};

class Subject {
public:
  // Bytes of HOB memory every subject's list has.
  static constexpr uint32_t kHobMemory = 0x4000;
  static constexpr pi::BootMode kBootMode = pi::BOOT_ON_S3_RESUME;

  virtual ~Subject() = default;

  virtual const pi::EFI_PEI_SERVICES** Services() const = 0;
  virtual bool RoundsHobLengths() const = 0;
  // Whether AllocatePool hands out memory-pool HOBs (the simulator's pool is an arena of its own,
  // poisoned past each buffer).
  virtual bool PoolInHobs() const = 0;
  virtual uint32_t PpiCapacity() const = 0;
  virtual uint32_t NotificationCapacity() const = 0;
  // Runs call, which ends the boot or not, and says how it ended.
  virtual Ending End(const std::function<void()>& call) = 0;
};

std::unique_ptr<Subject> MakeSubject(SubjectKind kind);
const char* SubjectName(SubjectKind kind);

} // namespace foundation_test
