// A HOB list from anywhere (a dump, a platform's memory): the checked reader either walks it from
// its PHIT to its end-of-list HOB or stops at the first faulty HOB, and never hands on a HOB that
// breaks a rule. The oracle checks each HOB handed on against the bytes on its own, that the walk
// leaves no gap, and that the error names the rule the faulty HOB breaks. A run of the same bytes
// hands on the same HOBs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/hob_list.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

pi::EFI_HOB_GENERIC_HEADER HeaderAt(const uint8_t* data, size_t offset) {
  pi::EFI_HOB_GENERIC_HEADER header;
  std::memcpy(&header, data + offset, sizeof(header));
  return header;
}

void CheckError(const formats::HobListError& error, const uint8_t* data, size_t size, size_t next) {
  MB_FUZZ_CHECK(error.Offset == next, "the error is not where the walk stopped");
  if (error.Problem == formats::HobProblem::NoRoomForHeader) {
    MB_FUZZ_CHECK(size - error.Offset < sizeof(pi::EFI_HOB_GENERIC_HEADER),
                  "no room for a header where a whole header lies");
    return;
  }
  MB_FUZZ_CHECK(size - error.Offset >= sizeof(pi::EFI_HOB_GENERIC_HEADER),
                "a header problem where no header lies");
  const pi::EFI_HOB_GENERIC_HEADER header = HeaderAt(data, error.Offset);
  MB_FUZZ_CHECK(header.HobType == error.Type && header.HobLength == error.Length,
                "the error does not quote the faulty HOB's header");
  switch (error.Problem) {
  case formats::HobProblem::NotPhit:
    MB_FUZZ_CHECK(error.Offset == 0 && header.HobType != pi::EFI_HOB_TYPE_HANDOFF,
                  "a list that begins with a PHIT refused for not doing so");
    break;
  case formats::HobProblem::LengthBelowHeader:
    MB_FUZZ_CHECK(header.HobLength < formats::HobHeaderLength(header.HobType),
                  "a HOB long enough for its header refused as too short");
    break;
  case formats::HobProblem::LengthPastEnd:
    MB_FUZZ_CHECK(header.HobLength > size - error.Offset,
                  "a HOB within the bytes refused as running past them");
    break;
  default:
    MB_FUZZ_CHECK(false, "a walk that stopped early without a problem");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  formats::HobListReader reader(data, size);
  std::vector<formats::Hob> hobs;
  size_t next = 0;
  for (formats::Hob hob; reader.Next(hob);) {
    MB_FUZZ_CHECK(hob.Offset == next && hob.Bytes == data + next, "a gap in the walk");
    MB_FUZZ_CHECK(hob.Length <= size - next, "a HOB handed on runs past the bytes");
    const pi::EFI_HOB_GENERIC_HEADER header = HeaderAt(data, next);
    MB_FUZZ_CHECK(header.HobType == hob.Type && header.HobLength == hob.Length,
                  "a HOB handed on with another header than its bytes hold");
    MB_FUZZ_CHECK(hob.Length >= formats::HobHeaderLength(hob.Type),
                  "a HOB handed on shorter than its header");
    MB_FUZZ_CHECK(next != 0 || hob.Type == pi::EFI_HOB_TYPE_HANDOFF,
                  "a list handed on without its PHIT");
    MB_FUZZ_CHECK(formats::HobDataLength(hob) <= hob.Length, "data past the HOB");
    hobs.push_back(hob);
    next += hob.Length;
  }
  if (reader.Ended()) {
    MB_FUZZ_CHECK(!hobs.empty() && hobs.back().Type == pi::EFI_HOB_TYPE_END_OF_HOB_LIST,
                  "a walk ended without its end-of-list HOB");
    MB_FUZZ_CHECK(!reader.Error(), "an ended walk with an error");
  } else {
    CheckError(reader.Error(), data, size, next);
  }

  formats::HobRun run(data, size);
  size_t index = 0;
  for (formats::Hob hob; run.Next(hob) && index < hobs.size(); ++index) {
    MB_FUZZ_CHECK(hob.Offset == hobs[index].Offset && hob.Length == hobs[index].Length,
                  "a run of the list's bytes hands on other HOBs than the list");
  }
  MB_FUZZ_CHECK(index == hobs.size(), "a run of the list's bytes stops before the list");
  return 0;
}
