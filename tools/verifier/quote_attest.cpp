/*
 * Decodes the quote's signed bytes into a QuoteAttest, front to back through a small reader that
 * checks the length before each read. The fields have no index and some vary in size, so each must
 * be read in order to reach the next. Errors carry the offset of the trouble, and the bytes must
 * end exactly where the structure does.
 */
#include "tools/verifier/quote_attest.h"

#include <string>

namespace verifier {

namespace {

// The selection's bitmap covers 24 PCRs in 3 bytes on a PC Client TPM; no TPM has more than 32.
constexpr uint8_t kMaxSelectBytes = 4;
// One selection per bank; no TPM has more than a handful.
constexpr uint32_t kMaxSelections = 16;

// Holds a view of the caller's bytes, which must outlive it; what it returns are copies.
class BigEndianReader {
public:
  explicit BigEndianReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // Sizes up to 8 fit the result. The bytes 0x80 0x18 give 0x80 << 8 | 0x18 = 0x8018.
  uint64_t Number(size_t size, const char* what) {
    Need(size, what);
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) {
      value = value << 8 | bytes_[offset_ + i];
    }
    offset_ += size;
    return value;
  }
  Bytes Take(size_t size, const char* what) {
    Need(size, what);
    Bytes taken(bytes_.begin() + static_cast<ptrdiff_t>(offset_),
                bytes_.begin() + static_cast<ptrdiff_t>(offset_ + size));
    offset_ += size;
    return taken;
  }
  // A TPM2B: a 16-bit size and that many bytes.
  Bytes Sized(const char* what) { return Take(Number(2, what), what); }
  size_t Offset() const { return offset_; }
  bool AtEnd() const { return offset_ == bytes_.size(); }

private:
  // Called before offset_ moves, so the error gives the start of the field that is cut short. The
  // subtraction cannot wrap, because offset_ does not pass the end; adding size to offset_ instead
  // could overflow.
  void Need(size_t size, const char* what) const {
    if (bytes_.size() - offset_ < size) {
      throw QuoteFormatError(offset_, std::string("ends inside ") + what);
    }
  }

  std::span<const uint8_t> bytes_;
  size_t offset_ = 0;
};

} // namespace

QuoteFormatError::QuoteFormatError(size_t offset, std::string problem)
    : offset_(offset), problem_(std::move(problem)) {}

// Checks the magic and the type before anything else, since the layout that follows holds for a
// quote alone.
QuoteAttest ReadQuoteAttest(std::span<const uint8_t> bytes) {
  BigEndianReader reader(bytes);
  if (reader.Number(4, "the magic") != kTpmGeneratedValue) {
    throw QuoteFormatError(0, "is not made by a TPM (magic is not TPM_GENERATED_VALUE)");
  }
  if (reader.Number(2, "the type") != kTpmStAttestQuote) {
    throw QuoteFormatError(4, "is not a quote (type is not TPM_ST_ATTEST_QUOTE)");
  }
  QuoteAttest attest;
  attest.qualified_signer = reader.Sized("the signer's name");
  attest.extra_data = reader.Sized("the qualifying data");
  attest.clock = reader.Number(8, "the clock");
  attest.reset_count = static_cast<uint32_t>(reader.Number(4, "the reset count"));
  attest.restart_count = static_cast<uint32_t>(reader.Number(4, "the restart count"));
  attest.safe = reader.Number(1, "the safe flag") != 0;
  attest.firmware_version = reader.Number(8, "the firmware version");
  // Noted before the read so that the error points at the count, not past it.
  const size_t count_offset = reader.Offset();
  const uint64_t count = reader.Number(4, "the PCR selection");
  // Bounds the loop before any selection is read.
  if (count > kMaxSelections) {
    throw QuoteFormatError(count_offset, "selects " + std::to_string(count) + " banks, more than " +
                                             std::to_string(kMaxSelections));
  }
  for (uint64_t i = 0; i < count; ++i) {
    const uint16_t algorithm = static_cast<uint16_t>(reader.Number(2, "a selection's bank"));
    const size_t size_offset = reader.Offset();
    const uint64_t size = reader.Number(1, "a selection's size");
    if (size > kMaxSelectBytes) {
      throw QuoteFormatError(size_offset, "a selection of " + std::to_string(size) +
                                              " bytes, more than " +
                                              std::to_string(kMaxSelectBytes));
    }
    const Bytes bitmap = reader.Take(size, "a selection's bitmap");
    std::set<uint32_t> pcrs;
    for (uint32_t pcr = 0; pcr < size * 8; ++pcr) {
      // The lowest bit of each byte is its first PCR: the bitmap FF 04 00 selects PCRs 0 to 7 and,
      // by bit 2 of byte 1, PCR 8 + 2 = 10.
      if ((bitmap[pcr / 8] >> (pcr % 8) & 1) != 0) {
        pcrs.insert(pcr);
      }
    }
    // Appended in the order read, which the digest depends on: SelectionDigest joins the values in
    // this order.
    attest.selection.emplace_back(algorithm, std::move(pcrs));
  }
  attest.pcr_digest = reader.Sized("the PCR digest");
  // Bytes after the structure are refused, so the whole message is accounted for.
  if (!reader.AtEnd()) {
    throw QuoteFormatError(reader.Offset(), "has bytes after the quote");
  }
  return attest;
}

} // namespace verifier
