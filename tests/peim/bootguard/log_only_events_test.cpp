// The log-only events on their own: the IBB digests taken from the manifest's list, the S-CRTM
// version digests, and the ordering of digests into bank order.
#include <vector>

#include "peim/bootguard/boot_guard_events.h"
#include "peim/measurement/measurement.h"
#include "peim/platform/config_tokens.h"
#include "peim/support/memory.h"
#include "pi/guids.h"
#include "sim/bootguard/startup_acm.h"
#include "sim/crypto/crypto_services.h"
#include "sim/crypto/digest.h"
#include "sim/eventlog/hob_records.h"
#include "sim/flash/boot_guard_manifests.h"
#include "sim/flash/flash_image.h"
#include "tests/common/platform_fixture.h"

namespace {

constexpr uint32_t kBpm = 0xFFFD1000;

// Counts upwards from the first byte, so digests with different starting values can be told apart,
// and a cut or shifted copy shows.
std::vector<uint8_t> Bytes(size_t size, uint8_t first) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(first + i);
  }
  return bytes;
}

using Digests = std::vector<std::pair<uint16_t, std::vector<uint8_t>>>;

// Reduces parsed digests to plain pairs that compare with ==, keeping their order, because the
// order is part of what is tested.
Digests Flatten(const std::vector<eventlog::TaggedDigest>& digests) {
  Digests flat;
  for (const eventlog::TaggedDigest& d : digests) {
    flat.emplace_back(d.algorithm, d.digest);
  }
  return flat;
}

// Takes the first record of the HOB; at() throws if the data holds none, which fails the test
// instead of reading past the end.
eventlog::Event EventOf(const sim::GuidHobView& hob) {
  const std::span<const uint8_t> data[] = {hob.data};
  return eventlog::ParseAgileRecords(data).at(0);
}

// The manifest digests are listed in flash order and the logged ones in the order expected in the
// record; banks is the mask handed to RecordIbbDigests.
struct IbbCase {
  const char* name;
  std::vector<sim::IbbDigest> manifest;
  UINT32 banks;
  Digests logged;
};

std::vector<uint8_t> Padded(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

// One digest per active bank is expected, the first of its algorithm, in the order SHA-256,
// SHA-384, SHA-512, SM3. SHA-1 is left out even when its bank is active. Each entry is stepped
// over by its stated size, so a 200-byte SHA-256 digest is logged as 32 bytes and the SHA-384
// entry behind it is still found. A repeated algorithm uses up no room: SHA-384 in seventh place
// is logged.
const IbbCase kIbbCases[] = {
    {"ReorderedIntoBankOrder",
     {{pi::TPM_ALG_SHA384, Bytes(48, 0x40)}, {pi::TPM_ALG_SHA256, Bytes(32, 0x20)}},
     kBankSha256 | kBankSha384,
     {{pi::TPM_ALG_SHA256, Bytes(32, 0x20)}, {pi::TPM_ALG_SHA384, Bytes(48, 0x40)}}},
    {"Sha1SteppedOver",
     {{pi::TPM_ALG_SHA256, Bytes(32, 0x20)},
      {pi::TPM_ALG_SHA1, Bytes(20, 0x10)},
      {pi::TPM_ALG_SHA384, Bytes(48, 0x40)}},
     kBankSha1 | kBankSha256 | kBankSha384,
     {{pi::TPM_ALG_SHA256, Bytes(32, 0x20)}, {pi::TPM_ALG_SHA384, Bytes(48, 0x40)}}},
    {"ShortDigestZeroFilled",
     {{pi::TPM_ALG_SHA256, Bytes(5, 0x20)}},
     kBankSha256,
     {{pi::TPM_ALG_SHA256, Padded(Bytes(5, 0x20), 32)}}},
    {"InactiveBankAndUnknownIdSkipped",
     {{pi::TPM_ALG_SHA512, Bytes(64, 0x60)},
      {0x0099, Bytes(10, 0x90)},
      {pi::TPM_ALG_SM3_256, Bytes(32, 3)}},
     kBankSha256 | kBankSm3,
     {{pi::TPM_ALG_SM3_256, Bytes(32, 3)}}},
    {"Sm3AfterSha512",
     {{pi::TPM_ALG_SM3_256, Bytes(32, 3)}, {pi::TPM_ALG_SHA512, Bytes(64, 0x60)}},
     kBankSha512 | kBankSm3,
     {{pi::TPM_ALG_SHA512, Bytes(64, 0x60)}, {pi::TPM_ALG_SM3_256, Bytes(32, 3)}}},
    {"MoreThanFiveUsableEntries",
     {{pi::TPM_ALG_SHA256, Bytes(32, 0x20)},
      {pi::TPM_ALG_SHA256, Bytes(32, 0x21)},
      {pi::TPM_ALG_SHA256, Bytes(32, 0x22)},
      {pi::TPM_ALG_SHA256, Bytes(32, 0x23)},
      {pi::TPM_ALG_SHA256, Bytes(32, 0x24)},
      {pi::TPM_ALG_SHA256, Bytes(32, 0x25)},
      {pi::TPM_ALG_SHA384, Bytes(48, 0x40)}},
     kBankSha256 | kBankSha384,
     {{pi::TPM_ALG_SHA256, Bytes(32, 0x20)}, {pi::TPM_ALG_SHA384, Bytes(48, 0x40)}}},
    {"OversizedDigestCutToItsAreaAndSteppedOverWhole",
     {{pi::TPM_ALG_SHA256, Bytes(200, 0x20)}, {pi::TPM_ALG_SHA384, Bytes(48, 0x40)}},
     kBankSha256 | kBankSha384,
     {{pi::TPM_ALG_SHA256, Bytes(32, 0x20)}, {pi::TPM_ALG_SHA384, Bytes(48, 0x40)}}},
    {"NoActiveBank", {{pi::TPM_ALG_SHA256, Bytes(32, 0x20)}}, kBankSha1, {}},
};

class IbbDigestTest : public PlatformTest, public ::testing::WithParamInterface<IbbCase> {};

// The manifest goes into flash and the record comes back out of the agile HOB, so the walk over
// the list, the sorting into bank order and the log format are checked together.
TEST_P(IbbDigestTest, RecordListsTheManifestDigestsOfActiveBanksInBankOrder) {
  const IbbCase& c = GetParam();
  sim::IbbElement ibb;
  ibb.digests = c.manifest;
  sim::BootPolicyManifest bpm;
  bpm.elements = {ibb.Bytes()};
  sim::FlashImage flash(1u << 20);
  flash.Place(kBpm, bpm.Bytes());
  machine.MapFlash(flash.Bytes());
  // The configured mask names all five banks, so a digest missing from the record is due to the
  // banks argument or to the list itself.
  config.Set(kTokenActiveHashMask, 0x1F);

  // 20 bytes of manifest header, then 68 to the list in an element without a post-IBB digest:
  // 0xFFFD1058.
  const uint32_t list = kBpm + 20 + 68;
  ASSERT_EQ(RecordIbbDigests(c.banks, kBpm, list), EFI_SUCCESS);
  const auto hobs = foundation.GuidHobs(pi::guids::EventLogAgileHob);
  // Asserted rather than expected, because the next line takes element 0.
  ASSERT_EQ(hobs.size(), 1u);
  const eventlog::Event record = EventOf(hobs[0]);
  EXPECT_EQ(record.type, EV_POST_CODE);
  EXPECT_EQ(record.data.size(), 50u);
  // With no usable digest the record is still written, only with an empty digest list.
  EXPECT_EQ(Flatten(record.digests), c.logged);
  EXPECT_TRUE(foundation.GuidHobs(pi::guids::EventLogSha1Hob).empty());
}

INSTANTIATE_TEST_SUITE_P(Manifests, IbbDigestTest, ::testing::ValuesIn(kIbbCases),
                         [](const auto& info) { return std::string(info.param.name); });

using LogOnlyEventTest = PlatformTest;

// Zero stands for an address that was not found. It is refused before anything is logged, so no
// HOB may appear.
TEST_F(LogOnlyEventTest, MissingAddressesAreInvalidAndLogNothing) {
  EXPECT_EQ(RecordIbbDigests(kBankSha256, 0, kBpm), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RecordIbbDigests(kBankSha256, kBpm, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RecordScrtmVersion(kBankSha256, 0), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(foundation.GuidHobs(pi::guids::EventLogAgileHob).empty());
}

// The 18 bytes placed at 0xFFFFFFEE end exactly at 4 GiB, and the second entry's size field would
// be the first thing beyond. Reaching the limit ends the walk without an error: what was collected
// so far is logged and the call succeeds.
TEST_F(LogOnlyEventTest, DigestListWalkEndsAtTheTopOfTheAddressSpace) {
  sim::FlashImage flash(1u << 20);
  const uint32_t list = 0xFFFFFFEE;
  // Count 0xFFFF; one SHA-256 entry of size 8, then only two bytes below 4 GiB.
  flash.Place(list, std::vector<uint8_t>{0x10, 0, 0xFF, 0xFF, 0x0B, 0, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8,
                                         0x0B, 0});
  machine.MapFlash(flash.Bytes());
  config.Set(kTokenActiveHashMask, kBankSha256);
  machine.StartTrace();
  ASSERT_EQ(RecordIbbDigests(kBankSha256, kBpm, list), EFI_SUCCESS);
  // A wrapped read would have a low address. The bound also shows that the manifest address is not
  // read from, as kBpm lies below the list.
  for (const sim::Access& a : machine.Trace()) {
    EXPECT_GE(a.address, list);
  }
  const eventlog::Event record = EventOf(foundation.GuidHobs(pi::guids::EventLogAgileHob).at(0));
  EXPECT_EQ(Flatten(record.digests),
            (Digests{{pi::TPM_ALG_SHA256, Padded({1, 2, 3, 4, 5, 6, 7, 8}, 32)}}));
}

// Only 16 bytes remain between this address and 4 GiB. The range has to be checked before the
// fields are read, and a wrapped read would appear in the trace below acm.
TEST_F(LogOnlyEventTest, AcmWhoseVersionFieldsLieAbove4GiBIsRefusedUnread) {
  sim::FlashImage flash(1u << 20);
  // The FIT may name an ACM whose AcmDate and AcmSvn would lie past the top of the space.
  const uint32_t acm = 0xFFFFFFF0;
  machine.MapFlash(flash.Bytes());
  machine.StartTrace();
  EXPECT_EQ(RecordScrtmVersion(kBankSha256, acm), EFI_INVALID_PARAMETER);
  for (const sim::Access& a : machine.Trace()) {
    EXPECT_GE(a.address, acm);
  }
  EXPECT_TRUE(foundation.GuidHobs(pi::guids::EventLogAgileHob).empty());
}

// From SHA-384, SHA-256, SHA-384 come SHA-256 and the first SHA-384. The count stays 3 although
// only two slots are filled, so the slots behind them must be zero.
TEST_F(LogOnlyEventTest, OrderingKeepsTheFirstOfADuplicatedAlgorithmAndTheSourceCount) {
  TPML_DIGEST_VALUES source = {};
  source.count = 3;
  source.digests[0].hashAlg = TPM_ALG_SHA384;
  source.digests[0].digest[0] = 0x38;
  source.digests[1].hashAlg = TPM_ALG_SHA256;
  // Byte 63 lies beyond the 32 bytes of a SHA-256 digest; finding it again in the output shows
  // that the whole digest area is copied.
  source.digests[1].digest[63] = 0x25;
  source.digests[2].hashAlg = TPM_ALG_SHA384;
  source.digests[2].digest[0] = 0x39;
  TPML_DIGEST_VALUES ordered;
  // Fills the output with a pattern first, so the zeros checked at the end must have been written
  // by the call.
  SetMem(&ordered, sizeof(ordered), 0xEE);
  OrderDigestsByBank(source, &ordered);
  EXPECT_EQ(ordered.count, 3u);
  EXPECT_EQ(ordered.digests[0].hashAlg, TPM_ALG_SHA256);
  EXPECT_EQ(ordered.digests[0].digest[63], 0x25);
  EXPECT_EQ(ordered.digests[1].hashAlg, TPM_ALG_SHA384);
  EXPECT_EQ(ordered.digests[1].digest[0], 0x38);
  // The digest array has five slots, and these are the three left over.
  EXPECT_TRUE(IsZeroBuffer(&ordered.digests[2], sizeof(TPMT_HA) * 3));
}

class ScrtmVersionHashTest : public PlatformTest {
protected:
  // HashScrtmVersion receives no length, so the buffer must hold the full 26 bytes of the version
  // text.
  std::vector<uint8_t> text = sim::ScrtmVersionText(std::vector<uint8_t>{1, 2, 3, 4, 5, 6});
};

// The mask 0x1F names five banks. SHA-1 is dropped and the other four follow in bank order. The
// output list is not initialized here, so the call has to set the count itself.
TEST_F(ScrtmVersionHashTest, EveryBankButSha1GetsTheDigestOfThe26Bytes) {
  sim::CryptoServices crypto(foundation);
  TPML_DIGEST_VALUES digests;
  HashScrtmVersion(text.data(), 0x1F, &digests);
  ASSERT_EQ(digests.count, 4u);
  const TPM_ALG_ID expected[] = {TPM_ALG_SHA256, TPM_ALG_SHA384, TPM_ALG_SHA512, TPM_ALG_SM3_256};
  for (UINT32 i = 0; i < 4; ++i) {
    EXPECT_EQ(digests.digests[i].hashAlg, expected[i]);
    // The reference is computed separately over the same text, and only as many bytes as the
    // algorithm produces are compared.
    const std::vector<uint8_t> digest = sim::ComputeDigest(expected[i], text);
    EXPECT_EQ(
        std::vector<uint8_t>(digests.digests[i].digest, digests.digests[i].digest + digest.size()),
        digest);
  }
}

// No CryptoServices object is created here. The algorithm ids are still listed, each with a zero
// digest, so the count does not tell a caller whether hashing took place.
TEST_F(ScrtmVersionHashTest, WithoutCryptoServicesTheEntriesStayAllZero) {
  TPML_DIGEST_VALUES digests;
  HashScrtmVersion(text.data(), kBankSha256 | kBankSha512, &digests);
  ASSERT_EQ(digests.count, 2u);
  EXPECT_EQ(digests.digests[0].hashAlg, TPM_ALG_SHA256);
  EXPECT_EQ(digests.digests[1].hashAlg, TPM_ALG_SHA512);
  EXPECT_TRUE(IsZeroBuffer(digests.digests[0].digest, kMaxDigestSize));
  EXPECT_TRUE(IsZeroBuffer(digests.digests[1].digest, kMaxDigestSize));
}

TEST_F(ScrtmVersionHashTest, FailedContextAllocationStillAppendsTheEntry) {
  sim::CryptoServices crypto(foundation);
  // Every pool allocation fails from here on. The fault comes after the services are set up, so it
  // strikes the hashing and not their installation.
  foundation.SetPoolFault([](size_t, UINTN) { return true; });
  TPML_DIGEST_VALUES digests;
  HashScrtmVersion(text.data(), kBankSha384, &digests);
  ASSERT_EQ(digests.count, 1u);
  EXPECT_EQ(digests.digests[0].hashAlg, TPM_ALG_SHA384);
  EXPECT_TRUE(IsZeroBuffer(digests.digests[0].digest, kMaxDigestSize));
}

// The crypto services are present, so the empty list comes from leaving SHA-1 out and not from a
// failed hash.
TEST_F(ScrtmVersionHashTest, Sha1OnlyGivesAnEmptyList) {
  sim::CryptoServices crypto(foundation);
  TPML_DIGEST_VALUES digests;
  HashScrtmVersion(text.data(), kBankSha1, &digests);
  EXPECT_EQ(digests.count, 0u);
}

} // namespace
