// The quote reader against structures made byte by byte: every field where the TPM puts it, the
// selection's bitmap as PCR numbers, and a refusal at the offset of each kind of damage.
#include "tools/verifier/quote_attest.h"

#include <gtest/gtest.h>

#include "tests/tools/verifier/quote_bytes.h"

namespace {

using verifier::QuoteFormatError;
using verifier::ReadQuoteAttest;
using verifier_test::QuoteBytes;
using verifier_test::QuoteFields;

// PCRs 0, 7, 8 and 23 sit at the edges of the bitmap's three bytes, which become 81 01 80, so a
// wrong bit or byte order would show. SHA-256 stands before SHA-1 although its identifier is
// larger, so a reader that sorted the banks would fail.
QuoteFields TwoBanks() {
  QuoteFields fields;
  fields.selection = {{0x000B, {0, 7, 8, 23}}, {0x0004, {1}}};
  fields.pcr_digest = std::vector<uint8_t>(32, 0xD1);
  return fields;
}

TEST(QuoteAttest, ReadsEveryFieldAndTheSelectionInTheTpmsOrder) {
  const verifier::QuoteAttest quote = ReadQuoteAttest(QuoteBytes(TwoBanks()));
  // The expected constants here are those QuoteBytes() writes; change both together.
  EXPECT_EQ(quote.qualified_signer, std::vector<uint8_t>(34, 0xAA));
  EXPECT_EQ(quote.extra_data, (std::vector<uint8_t>{0x5e, 0xed}));
  EXPECT_EQ(quote.clock, 0x1122334455667788u);
  EXPECT_EQ(quote.reset_count, 1u);
  EXPECT_EQ(quote.restart_count, 2u);
  EXPECT_TRUE(quote.safe);
  EXPECT_EQ(quote.firmware_version, 0x2019102300163636u);
  ASSERT_EQ(quote.selection.size(), 2u);
  EXPECT_EQ(quote.selection[0], (std::pair<uint16_t, std::set<uint32_t>>{0x000B, {0, 7, 8, 23}}));
  EXPECT_EQ(quote.selection[1], (std::pair<uint16_t, std::set<uint32_t>>{0x0004, {1}}));
  EXPECT_EQ(quote.pcr_digest, std::vector<uint8_t>(32, 0xD1));
}

TEST(QuoteAttest, EveryShorterPrefixIsRefusedAtItsEnd) {
  const std::vector<uint8_t> bytes = QuoteBytes(TwoBanks());
  // Runs from no bytes at all to one byte short of the whole structure.
  for (size_t size = 0; size < bytes.size(); ++size) {
    SCOPED_TRACE(size);
    try {
      ReadQuoteAttest(std::span(bytes).first(size));
      ADD_FAILURE() << "a prefix was read";
    } catch (const QuoteFormatError& error) {
      // The refusal may point before the cut, but not beyond the bytes that were given.
      EXPECT_LE(error.offset(), size);
      EXPECT_NE(std::string(error.what()).find("ends inside"), std::string::npos) << error.what();
    }
  }
}

// The two offsets differ when the changed byte is not the first of its field: byte 5 is the low
// byte of the type, which is refused at 4.
struct Damage {
  const char* name;
  size_t offset; // where the damage is done, and where the refusal must point
  uint8_t value;
  size_t refused_at;
  const char* problem;
};

TEST(QuoteAttest, DamageIsRefusedWhereItIs) {
  // After the selection count at 71 to 74 come the first bank's algorithm at 75 and its bitmap
  // size at 77. Writing 17 to byte 74, the count's low byte, makes the count 17.
  const std::vector<uint8_t> good = QuoteBytes(TwoBanks());
  // Offsets: magic 0, type 4, name 6 (2+34), nonce 42 (2+2), clock 46, resets 54, restarts 58,
  // safe 62, firmware 63, selection count 71.
  const Damage damages[] = {
      {"another magic", 0, 0x00, 0, "not made by a TPM"},
      {"another type", 5, 0x17, 4, "is not a quote"},
      {"more banks than a TPM has", 74, 17, 71, "selects 17 banks"},
      {"a selection bitmap of five bytes", 77, 5, 77, "a selection of 5 bytes"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    std::vector<uint8_t> bytes = good;
    bytes[damage.offset] = damage.value;
    try {
      ReadQuoteAttest(bytes);
      ADD_FAILURE() << "damaged bytes were read";
    } catch (const QuoteFormatError& error) {
      EXPECT_EQ(error.offset(), damage.refused_at);
      EXPECT_NE(std::string(error.what()).find(damage.problem), std::string::npos) << error.what();
    }
  }
}

TEST(QuoteAttest, BytesAfterTheQuoteAreRefused) {
  std::vector<uint8_t> bytes = QuoteBytes(TwoBanks());
  // The size of the good structure is also the offset of the first surplus byte.
  const size_t end = bytes.size();
  bytes.push_back(0);
  try {
    ReadQuoteAttest(bytes);
    ADD_FAILURE() << "a trailing byte was accepted";
  } catch (const QuoteFormatError& error) {
    EXPECT_EQ(error.offset(), end);
  }
}

} // namespace
