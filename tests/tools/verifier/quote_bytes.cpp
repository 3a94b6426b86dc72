/*
 * Marshals a TPM quote field by field into one byte vector, the caller choosing the nonce,
 * selection and digest while the rest is fixed so that tests can expect known values and offsets.
 */
#include "tests/tools/verifier/quote_bytes.h"

namespace verifier_test {

namespace {

// Appends the low size bytes of value, most significant first: 0x8018 in two bytes gives 80 18.
void Put(std::vector<uint8_t>& out, uint64_t value, size_t size) {
  for (size_t i = size; i-- > 0;) {
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
}

void PutSized(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  Put(out, bytes.size(), 2);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

std::vector<uint8_t> QuoteBytes(const QuoteFields& fields) {
  std::vector<uint8_t> out;
  Put(out, 0xFF544347, 4);
  Put(out, 0x8018, 2);
  PutSized(out, std::vector<uint8_t>(34, 0xAA)); // the signer's name: a SHA-256 name
  PutSized(out, fields.nonce);
  Put(out, 0x1122334455667788, 8); // clock
  Put(out, 1, 4);                  // resets
  Put(out, 2, 4);                  // restarts
  Put(out, 1, 1);                  // safe
  Put(out, 0x2019102300163636, 8); // firmware version
  Put(out, fields.selection.size(), 4);
  for (const auto& [algorithm, pcrs] : fields.selection) {
    Put(out, algorithm, 2);
    Put(out, fields.select_bytes, 1);
    std::vector<uint8_t> bitmap(fields.select_bytes);
    for (uint32_t pcr : pcrs) {
      // PCR 23 sets bit 7 of byte 2. Each PCR must be below 8 * select_bytes, which is 24 by
      // default.
      bitmap[pcr / 8] |= static_cast<uint8_t>(1u << (pcr % 8));
    }
    out.insert(out.end(), bitmap.begin(), bitmap.end());
  }
  PutSized(out, fields.pcr_digest);
  return out;
}

} // namespace verifier_test
