// The reader of tpm2_pcrread's listing, on its real layout (two-digit indices move the colon),
// with unallocated banks left out, and a refusal naming the line for each kind of wrong line.
#include "tools/verifier/pcrread_text.h"

#include <gtest/gtest.h>

namespace {

using verifier::PcrTextError;
using verifier::ReadPcrText;

// Forty hex digits make the 20 bytes of a SHA-1 value; the SHA-256 value below has 64 digits for
// 32 bytes.
const std::string kSha1Value = "0x" + std::string(40, '0');
// Its first byte 3D and last byte 69 differ, so the test can tell whether the bytes were read in
// order and to the end.
const std::string kSha256Value =
    "0x3D458CFE55CC03EA1F443F1562BEEC8DF51C75E14A9FCF9A7234A13F198E7969";

TEST(PcrReadText, ReadsTheBanksAndPcrsAsTpm2PcrreadListsThem) {
  const std::string text = "  sha1:\n"
                           "  sha256:\n"
                           "    0 : " +
                           kSha256Value +
                           "\n"
                           "    9 : " +
                           kSha256Value +
                           "\n"
                           "    10: " +
                           kSha256Value +
                           "\n"
                           "  sha384:\n";
  const verifier::PcrBanks banks = ReadPcrText(text);
  // The sha1 and sha384 headers have no PCR lines under them, so sha256 alone must remain.
  ASSERT_EQ(banks.size(), 1u) << "banks without PCRs are not allocated";
  const auto& sha256 = banks.at(0x000B);
  ASSERT_EQ(sha256.size(), 3u);
  EXPECT_EQ(sha256.at(10).front(), 0x3D);
  EXPECT_EQ(sha256.at(10).back(), 0x69);
}

TEST(PcrReadText, RefusesEachWrongLineByItsNumber) {
  struct Wrong {
    const char* name;
    std::string text;
    size_t line;
    const char* problem;
  };
  const Wrong cases[] = {
      {"an unknown bank", "  sha1:\n    0 : " + kSha1Value + "\n  md5:\n", 3, "names no hash"},
      {"a PCR before any bank", "    0 : " + kSha1Value + "\n", 1, "before any bank"},
      {"a value of another bank's size", "  sha256:\n    0 : " + kSha1Value + "\n", 2,
       "is not a sha256 value"},
      {"a value without 0x", "  sha1:\n    0 : " + std::string(40, '0') + "\n", 2,
       "is not a sha1 value"},
      {"a PCR given twice", "  sha1:\n  0 : " + kSha1Value + "\n  0 : " + kSha1Value + "\n", 3,
       "gives PCR 0 again"},
      {"a bank given twice", "  sha1:\n  sha1:\n", 2, "names the bank sha1 again"},
      {"a line of something else", "  sha1:\n  quote failed\n", 2, "is neither a bank"},
      {"an index that is no number", "  sha1:\n  x : " + kSha1Value + "\n", 2, "is neither"},
  };
  for (const Wrong& wrong : cases) {
    SCOPED_TRACE(wrong.name);
    try {
      ReadPcrText(wrong.text);
      // Reached only if nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << "the text was read";
    } catch (const PcrTextError& error) {
      EXPECT_EQ(error.line(), wrong.line);
      // Matches a fragment, so the rest of the message may change freely.
      EXPECT_NE(std::string(error.what()).find(wrong.problem), std::string::npos) << error.what();
    }
  }
}

} // namespace
