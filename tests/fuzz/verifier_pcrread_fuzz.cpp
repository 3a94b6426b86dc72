// The verifier's reader of tpm2_pcrread's listing on any text: every value it gives has its
// bank's digest size and no bank is empty, or it refuses a line of the text.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "pi/tpm_algorithms.h"
#include "tests/fuzz/fuzz_check.h"
#include "tools/verifier/pcrread_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const verifier::PcrBanks banks = verifier::ReadPcrText(text);
    for (const auto& [algorithm, values] : banks) {
      const pi::HashAlgorithm* row = pi::FindAlgorithmById(algorithm);
      MB_FUZZ_CHECK(row != nullptr, "every bank is a known algorithm");
      MB_FUZZ_CHECK(!values.empty(), "an unallocated bank is left out");
      for (const auto& [pcr, value] : values) {
        MB_FUZZ_CHECK(value.size() == row->DigestSize, "a value has its bank's digest size");
      }
    }
  } catch (const verifier::PcrTextError& error) {
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    MB_FUZZ_CHECK(error.line() >= 1 && error.line() <= lines, "a refusal names a line of it");
  }
  return 0;
}
