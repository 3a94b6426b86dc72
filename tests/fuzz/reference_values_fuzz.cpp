// The reader of reference-values files on any text: a file it takes is consistent (its events
// replay to its PCRs) and reads back the same from what the writer makes of it; anything else is
// an mbsim::Error.
#include <cstdint>
#include <string_view>

#include "tests/fuzz/fuzz_check.h"
#include "tools/mbsim/error/error.h"
#include "tools/mbsim/reference/reference_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  mbsim::ReferenceValues reference;
  try {
    reference = mbsim::ReferenceFromJsonText(text);
  } catch (const mbsim::Error&) {
    return 0;
  }
  for (const mbsim::ReferenceBank& bank : reference.banks) {
    MB_FUZZ_CHECK(!mbsim::InconsistencyOf(bank), "a bank read replays to its PCRs");
    MB_FUZZ_CHECK(bank.pcrs.size() == mbsim::kReferencePcrCount, "a bank holds PCRs 0 to 7");
  }
  MB_FUZZ_CHECK(mbsim::ReferenceFromJsonText(mbsim::ReferenceToJson(reference).dump()) == reference,
                "what is written reads back the same");
  return 0;
}
