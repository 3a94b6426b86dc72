#pragma once

// The checked reader of HOB lists. A list is read from bytes whose size the caller knows (a
// platform's HOB memory, a dumped list): every HOB's header and HobLength are checked against
// those bytes before the HOB is handed on, and the walk stops at the first HOB that breaks a rule,
// which the caller then takes with its offset. Nothing is allocated; HOBs need not be aligned.

#include <stddef.h>
#include <stdint.h>

#include "pi/hob.h"

namespace formats {

enum class HobProblem : uint8_t {
  None,
  // Fewer bytes than a HOB header remain where the next HOB would begin: in a list, the bytes end
  // before its end-of-list HOB.
  NoRoomForHeader,
  // The first HOB of a list is not a PHIT.
  NotPhit,
  // HobLength is shorter than the header of the HOB's type (HobHeaderLength).
  LengthBelowHeader,
  // HobLength reaches past the bytes.
  LengthPastEnd,
};

// A fixed English text for the problem, for reports.
const char* HobProblemText(HobProblem problem);

struct HobListError {
  HobProblem Problem = HobProblem::None;
  size_t Offset = 0; // of the HOB that breaks the rule, from the first byte given
  // The faulty HOB's header as it reads, when the bytes hold one (not for NoRoomForHeader).
  uint16_t Type = 0;
  uint16_t Length = 0;

  constexpr explicit operator bool() const { return Problem != HobProblem::None; }
};

// One HOB whose header and length have been checked against the bytes that hold it.
struct Hob {
  const uint8_t* Bytes = nullptr; // the whole HOB, header first
  size_t Offset = 0;              // from the first byte given
  uint16_t Type = 0;
  uint16_t Length = 0; // HobLength: at least HobHeaderLength(Type), within the bytes
};

// The header every HOB of type begins with: 56 bytes for the PHIT, 24 for a GUID HOB (the generic
// header and the Name), 8 for any other type.
uint16_t HobHeaderLength(uint16_t type);

// The Name of a GUID HOB (Type EFI_HOB_TYPE_GUID_EXTENSION, so at least 24 bytes long).
pi::Guid GuidHobName(const Hob& hob);
// The bytes after the HOB's generic header, after the Name for a GUID HOB.
const uint8_t* HobData(const Hob& hob);
size_t HobDataLength(const Hob& hob);

// The HOBs that follow one another in a run of bytes, from its first byte to its last, with no
// rule for the first HOB or the end-of-list HOB: the run may be a part of a list. A run ends
// cleanly when its bytes are used up exactly.
class HobRun {
public:
  HobRun(const void* bytes, size_t size, size_t origin = 0);

  // The next HOB; false at the end of the bytes or at the first faulty HOB (Error tells which).
  bool Next(Hob& hob);
  const HobListError& Error() const { return error_; }

private:
  const uint8_t* bytes_;
  size_t size_;
  size_t origin_; // the offset of bytes_[0] in what the caller gave
  size_t offset_ = 0;
  HobListError error_{};
};

// A HOB list: the PHIT at its first byte, HOB after HOB by HobLength, up to and including the
// end-of-list HOB. Bytes after the end-of-list HOB are not examined.
class HobListReader {
public:
  HobListReader(const void* bytes, size_t size);

  // The next HOB of the list; false once the end-of-list HOB has been given, or at the first HOB
  // that breaks a rule (Error tells where and what).
  bool Next(Hob& hob);
  const HobListError& Error() const { return error_; }
  // Whether the walk has given the end-of-list HOB.
  bool Ended() const { return ended_; }

private:
  HobRun run_;
  size_t size_;
  bool ended_ = false;
  HobListError error_{};
};

} // namespace formats
