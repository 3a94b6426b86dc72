// The verifier's reader of a quote's attestation structure on any bytes: it reads one structure
// within the limits of a TPM's selection, or refuses with an offset inside the input.
#include <cstdint>
#include <span>

#include "tests/fuzz/fuzz_check.h"
#include "tools/verifier/quote_attest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const verifier::QuoteAttest quote = verifier::ReadQuoteAttest(std::span(data, size));
    MB_FUZZ_CHECK(quote.selection.size() <= 16, "at most 16 banks are selected");
    for (const auto& [algorithm, pcrs] : quote.selection) {
      MB_FUZZ_CHECK(pcrs.empty() || *pcrs.rbegin() < 32, "a selection names PCRs below 32");
    }
    MB_FUZZ_CHECK(quote.pcr_digest.size() < size, "the digest lies inside the input");
  } catch (const verifier::QuoteFormatError& error) {
    MB_FUZZ_CHECK(error.offset() <= size, "a refusal points inside the input");
  }
  return 0;
}
