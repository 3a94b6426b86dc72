// The attestation structure a TPM signs for TPM2_Quote (TPMS_ATTEST of type TPM_ST_ATTEST_QUOTE),
// as tpm2_quote writes it to its message file: big-endian, every size checked. The verifier
// reads the nonce and the PCR selection from it and recomputes the PCR digest it carries.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace verifier {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kTpmGeneratedValue = 0xFF544347; // "\xffTCG"
inline constexpr uint16_t kTpmStAttestQuote = 0x8018;

struct QuoteAttest {
  Bytes qualified_signer;
  Bytes extra_data; // the nonce the quote was asked with
  uint64_t clock = 0;
  uint32_t reset_count = 0;
  uint32_t restart_count = 0;
  bool safe = false;
  uint64_t firmware_version = 0;
  // In the order of the structure: each bank with its selected PCRs, ascending.
  std::vector<std::pair<uint16_t, std::set<uint32_t>>> selection;
  Bytes pcr_digest;
};

// Throws QuoteFormatError (offset and problem) for bytes that are not one such structure, or
// carry bytes after it.
QuoteAttest ReadQuoteAttest(std::span<const uint8_t> bytes);

class QuoteFormatError : public std::exception {
public:
  QuoteFormatError(size_t offset, std::string problem);
  const char* what() const noexcept override { return problem_.c_str(); }
  size_t offset() const { return offset_; }

private:
  size_t offset_;
  std::string problem_;
};

} // namespace verifier
