// The hash-algorithm table and the digest-list operations: sizes, packing by bank mask, the
// SHA-1 lookup, and lists that claim more than five entries.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "peim/tpm/commands/digest_list.h"
#include "tests/common/digest_lists.h"

namespace {

// An algorithm ID with no row in the table, for which the lookups give a digest size of 0 and an
// empty bank mask.
constexpr TPM_ALG_ID kUnknownAlg = 0x0010;

// The rows of the hash-algorithm table, in its search order.
struct AlgorithmRow {
  TPM_ALG_ID AlgorithmId;
  uint16_t DigestSize;
  // Compared with the Bit field of a PcrBank row.
  uint32_t BankMask;
};

// The search order is a list of indexes into PcrBankTable, not a second table. SM3 has the highest
// bank bit and stands last there, yet comes third in the search.
TEST(HashAlgorithmTable, RowsStandInSearchOrderWithSm3Third) {
  const std::array<AlgorithmRow, 5> expected = {{
      {TPM_ALG_SHA1, 20, 0x01},
      {TPM_ALG_SHA256, 32, 0x02},
      {TPM_ALG_SM3_256, 32, 0x10},
      {TPM_ALG_SHA384, 48, 0x04},
      {TPM_ALG_SHA512, 64, 0x08},
  }};
  // The sizes must agree first, or the loop would index past the shorter array.
  ASSERT_EQ(std::size(kAlgorithmSearchOrder), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const PcrBank& row = PcrBankTable[kAlgorithmSearchOrder[i]];
    EXPECT_EQ(row.AlgorithmId, expected[i].AlgorithmId) << "row " << i;
    EXPECT_EQ(row.DigestSize, expected[i].DigestSize) << "row " << i;
    EXPECT_EQ(row.Bit, expected[i].BankMask) << "row " << i;
  }
}

// Row i carries bit 1 << i, so the index of a row and its mask bit correspond: SHA-384 is row 2
// with mask 0x04.
TEST(PcrBankTable, RowsStandInBankBitOrder) {
  const std::array<AlgorithmRow, 5> expected = {{
      {TPM_ALG_SHA1, 20, 0x01},
      {TPM_ALG_SHA256, 32, 0x02},
      {TPM_ALG_SHA384, 48, 0x04},
      {TPM_ALG_SHA512, 64, 0x08},
      {TPM_ALG_SM3_256, 32, 0x10},
  }};
  ASSERT_EQ(std::size(PcrBankTable), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(PcrBankTable[i].AlgorithmId, expected[i].AlgorithmId) << "row " << i;
    EXPECT_EQ(PcrBankTable[i].DigestSize, expected[i].DigestSize) << "row " << i;
    EXPECT_EQ(PcrBankTable[i].Bit, expected[i].BankMask) << "row " << i;
  }
}

struct AlgorithmCase {
  TPM_ALG_ID algorithm;
  uint16_t digest_size;
  uint32_t bank;
};

class AlgorithmLookup : public ::testing::TestWithParam<AlgorithmCase> {};

// An unknown ID yields 0 from both functions, so 0 is their sign for not found.
TEST_P(AlgorithmLookup, GivesDigestSizeAndBank) {
  EXPECT_EQ(AlgorithmDigestSize(GetParam().algorithm), GetParam().digest_size);
  EXPECT_EQ(BankMaskFromAlgorithm(GetParam().algorithm), GetParam().bank);
}

INSTANTIATE_TEST_SUITE_P(Table, AlgorithmLookup,
                         ::testing::Values(AlgorithmCase{TPM_ALG_SHA1, 20, kBankSha1},
                                           AlgorithmCase{TPM_ALG_SHA256, 32, kBankSha256},
                                           AlgorithmCase{TPM_ALG_SHA384, 48, kBankSha384},
                                           AlgorithmCase{TPM_ALG_SHA512, 64, kBankSha512},
                                           AlgorithmCase{TPM_ALG_SM3_256, 32, kBankSm3},
                                           AlgorithmCase{kUnknownAlg, 0, 0},
                                           AlgorithmCase{0x0000, 0, 0},
                                           AlgorithmCase{0xFFFF, 0, 0}));

struct PackCase {
  const char* name;
  std::vector<TPM_ALG_ID> list;
  // May be smaller than the number of filled entries, to hide some, or larger than the capacity,
  // to test the clamp.
  uint32_t count; // the list's count field
  uint32_t mask;
  // Counts entries whatever the mask, so it is an upper bound on what packing writes. For a SHA-1
  // and SHA-256 list it is 4 + 22 + 34 = 60, even when only the 38 bytes for SHA-256 are packed.
  uint32_t packed_list_size;  // PackedDigestListSize
  std::vector<size_t> packed; // list positions that PackDigestList emits, in output order
};

class PackDigestListCase : public ::testing::TestWithParam<PackCase> {};

// Starts from a list with no filled entries and the case's count, then fills entries without
// regard to that count.
std::unique_ptr<TPML_DIGEST_VALUES> ListOf(const PackCase& c) {
  auto list = test::MakeDigestList({}, c.count);
  for (size_t i = 0; i < c.list.size(); ++i) {
    test::FillEntry(*list, i, c.list[i]);
  }
  return list;
}

TEST_P(PackDigestListCase, SizesAndPacksInListOrder) {
  const PackCase& c = GetParam();
  auto list = ListOf(c);
  EXPECT_EQ(PackedDigestListSize(*list), c.packed_list_size);

  std::vector<uint8_t> expected(4);
  const uint32_t count = static_cast<uint32_t>(c.packed.size());
  // The packed count is the number of entries emitted, not the count of the source list, and it is
  // stored in host byte order.
  std::memcpy(expected.data(), &count, 4);
  for (size_t position : c.packed) {
    const TPM_ALG_ID alg = c.list[position];
    // Algorithm IDs are packed low byte first, unlike the big-endian IDs in the commands sent to
    // the TPM.
    expected.push_back(static_cast<uint8_t>(alg));
    expected.push_back(static_cast<uint8_t>(alg >> 8));
    // The digest pattern depends on the list position, so two entries of the same algorithm can
    // still be told apart.
    auto digest = test::DigestBytes(position, AlgorithmDigestSize(alg));
    expected.insert(expected.end(), digest.begin(), digest.end());
  }

  constexpr uint8_t kUntouched = 0xEE;
  std::vector<uint8_t> buffer(512, kUntouched);
  const uint8_t* end = PackDigestList(buffer.data(), *list, c.mask);
  // PackDigestList returns the address just past its last written byte, and the packed length is
  // taken from that.
  ASSERT_EQ(end - buffer.data(), static_cast<ptrdiff_t>(expected.size()));
  EXPECT_LE(expected.size(), c.packed_list_size);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + expected.size()), expected);
  // The first byte after the packed list must keep its fill value, so an overrun by even one byte
  // shows.
  EXPECT_EQ(buffer[expected.size()], kUntouched);
}

// An unknown ID still adds its 2-byte algorithm field to the size, with a digest of 0 bytes: 4 + 2
// + 34 = 40 beside one SHA-256 entry. Packing leaves that entry out altogether, since its bank
// mask of 0 matches no mask.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackDigestListCase,
    ::testing::Values(
        PackCase{"Empty", {}, 0, 0x1F, 4, {}},
        PackCase{"Sha256OnlyOfTwo", {TPM_ALG_SHA1, TPM_ALG_SHA256}, 2, 0x02, 60, {1}},
        PackCase{"ListOrderNotTableOrder", {TPM_ALG_SHA512, TPM_ALG_SHA1}, 2, 0x1F, 92, {0, 1}},
        PackCase{"UnknownIdAddsTwoAndIsLeftOut", {kUnknownAlg, TPM_ALG_SHA256}, 2, 0x1F, 40, {1}},
        PackCase{"Sm3WithBitFour", {TPM_ALG_SM3_256}, 1, 0x10, 38, {0}},
        PackCase{"Sm3WithoutBitFour", {TPM_ALG_SM3_256}, 1, 0x0F, 38, {}},
        PackCase{"MaskZero", {TPM_ALG_SHA1, TPM_ALG_SHA256}, 2, 0, 60, {}},
        PackCase{"DuplicatesPackedTwice", {TPM_ALG_SHA1, TPM_ALG_SHA1}, 2, 0x01, 48, {0, 1}},
        PackCase{"OnlyCountEntriesAreValid", {TPM_ALG_SHA1, TPM_ALG_SHA256}, 1, 0x1F, 26, {0}},
        PackCase{"AllFiveBanks",
                 {TPM_ALG_SHA1, TPM_ALG_SHA256, TPM_ALG_SHA384, TPM_ALG_SHA512, TPM_ALG_SM3_256},
                 5,
                 0x1F,
                 4 + 22 + 34 + 50 + 66 + 34,
                 {0, 1, 2, 3, 4}},
        // A count above the capacity is clamped to the five entries the list holds.
        PackCase{"CountAboveFiveClampedToFive",
                 {TPM_ALG_SHA1, TPM_ALG_SHA1, TPM_ALG_SHA1, TPM_ALG_SHA1, TPM_ALG_SHA1},
                 0xFFFFFFFF,
                 0x1F,
                 4 + 5 * 22,
                 {0, 1, 2, 3, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FetchSha1Digest, TakesTheFirstSha1Entry) {
  // Two SHA-1 entries stand at positions 1 and 2 with different digests. Matching the bytes of
  // position 1 proves that the earlier one is taken.
  auto list = test::MakeDigestList({TPM_ALG_SHA256, TPM_ALG_SHA1, TPM_ALG_SHA1});
  std::array<uint8_t, 20> digest{};
  ASSERT_EQ(FetchSha1Digest(*list, digest.data()), EFI_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(digest.begin(), digest.end()), test::DigestBytes(1, 20));
}

struct NotFoundCase {
  const char* name;
  std::vector<TPM_ALG_ID> list;
  uint32_t count;
};

class FetchSha1NotFound : public ::testing::TestWithParam<NotFoundCase> {};

TEST_P(FetchSha1NotFound, LeavesDestinationAlone) {
  auto list = test::MakeDigestList({}, GetParam().count);
  for (size_t i = 0; i < GetParam().list.size(); ++i) {
    test::FillEntry(*list, i, GetParam().list[i]);
  }
  std::array<uint8_t, 20> digest;
  // The fill pattern makes a stray write visible: when nothing is found, the destination must keep
  // all 20 bytes.
  digest.fill(0xA5);
  EXPECT_EQ(FetchSha1Digest(*list, digest.data()), EFI_NOT_FOUND);
  EXPECT_TRUE(std::all_of(digest.begin(), digest.end(), [](uint8_t b) { return b == 0xA5; }));
}

// In the second case a SHA-1 entry is present but lies beyond the count of 1, so it must be
// ignored. In the third the count of 9 exceeds the capacity: the lookup ends with not found,
// whereas the extend command rejects such a count as an invalid parameter.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchSha1NotFound,
    ::testing::Values(NotFoundCase{"Empty", {}, 0},
                      NotFoundCase{"Sha1PastCount", {TPM_ALG_SHA256, TPM_ALG_SHA1}, 1},
                      NotFoundCase{"NoSha1InFiveOfNine",
                                   {TPM_ALG_SHA256, TPM_ALG_SHA384, TPM_ALG_SHA512, TPM_ALG_SM3_256,
                                    TPM_ALG_SHA256},
                                   9}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
