// The simulator's startup ACM: what it leaves in PCR 0, computed here from the flash structures.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/bootguard/startup_acm.h"
#include "sim/crypto/digest.h"
#include "sim/eventlog/replay.h"
#include "sim/flash/boot_guard_flash.h"
#include "sim/tpm/engine/engine_commands.h"
#include "sim/tpm/engine/libtpms_engine.h"
#include "sim/tpm/engine/recording_engine.h"

namespace {

// Widens each character with a zero high byte, giving UTF-16LE, which is right for ASCII text
// only. No terminator is added; callers that need one append it.
std::vector<uint8_t> Utf16(std::string_view text) {
  std::vector<uint8_t> out;
  for (const char c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

struct AcmCase {
  uint8_t locality;
  std::vector<uint16_t> banks;
};

class StartupAcmTest : public ::testing::TestWithParam<AcmCase> {
protected:
  // Builds a new 1 MiB image from layout on every call, so a change to layout must come before the
  // call.
  std::vector<uint8_t> FlashBytes() {
    sim::FlashImage image(1u << 20);
    layout.PlaceInto(image);
    return image.Bytes();
  }
  sim::BootGuardFlash layout;
  sim::BootGuardPlatform platform;
};

TEST_P(StartupAcmTest, Pcr0HoldsLocalityVersionAndIbbDigestsButNothingInSha1) {
  const AcmCase& c = GetParam();
  sim::LibtpmsEngine engine;
  sim::ConfigurePcrBanks(engine, c.banks);
  platform.SetStartupLocality(c.locality);
  const std::vector<uint8_t> flash = FlashBytes();

  const sim::StartupAcmReport report = sim::RunStartupAcm(platform, flash, engine);
  ASSERT_TRUE(report.measured);
  EXPECT_EQ(report.locality, c.locality);
  std::vector<uint8_t> text = Utf16("150321200200");
  // The measured version includes its 16-bit terminator: 12 characters give 24 bytes, and the
  // terminator makes 26.
  text.insert(text.end(), {0, 0});
  EXPECT_EQ(report.version_text, text);

  // The default IBB: the top 64 KiB of the flash, hashed as the flash holds it.
  const std::vector<uint8_t> ibb(flash.end() - 0x10000, flash.end());
  for (const uint16_t bank : c.banks) {
    const size_t size = static_cast<size_t>(EVP_MD_get_size(sim::DigestAlgorithm(bank)));
    std::vector<uint8_t> expected(size, 0);
    // The expected PCR starts as zeros with the locality in its last byte, so locality 3 in
    // SHA-256 is 31 zero bytes and then 03.
    expected.back() = c.locality;
    // The SHA-1 bank gets no extend and must still hold its starting value. In the others the
    // order matters, because each extend hashes the previous value: the version comes first, then
    // the IBB.
    if (bank != pi::TPM_ALG_SHA1) {
      expected = eventlog::ExtendPcr(bank, expected, sim::ComputeDigest(bank, text));
      expected = eventlog::ExtendPcr(bank, expected, sim::ComputeDigest(bank, ibb));
    }
    EXPECT_EQ(sim::ReadPcr(engine, bank, 0), expected) << "bank " << bank;
  }
}

// The cases vary the starting locality and the number of banks, and the last one has no SHA-1
// bank.
INSTANTIATE_TEST_SUITE_P(Banks, StartupAcmTest,
                         ::testing::Values(AcmCase{3, {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256}},
                                           AcmCase{0, {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256}},
                                           AcmCase{3,
                                                   {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256,
                                                    pi::TPM_ALG_SHA384, pi::TPM_ALG_SHA512}},
                                           AcmCase{0, {pi::TPM_ALG_SHA256, pi::TPM_ALG_SHA384}}));

TEST(StartupAcmPolicyTest, WithoutMeasuredBootTheTpmIsNotTouched) {
  const auto libtpms = std::make_shared<sim::LibtpmsEngine>();
  // Records the commands sent through it, so an empty record at the end shows that neither run
  // below sent one.
  sim::RecordingEngine engine(libtpms);
  sim::BootGuardPlatform platform;
  platform.acm_policy_status = 0x00000010ull << 32; // locality bit alone
  EXPECT_FALSE(sim::RunStartupAcm(platform, {}, engine).measured);
  platform.acm_policy_status = sim::kAcmPolicyMeasuredBoot;
  // The policy now asks for measured boot but the status MSR does not, so either one missing is
  // enough to stop the measurement. Both runs get an empty flash, so the decision must come before
  // any flash is read.
  platform.status_msr &= ~sim::kBootGuardMsrMeasuredBoot;
  EXPECT_FALSE(sim::RunStartupAcm(platform, {}, engine).measured);
  EXPECT_TRUE(engine.Records().empty());
}

// The ACM measures the hashed segments in flash, in order, whatever digests the manifest lists;
// it measures in the banks the manifest lists a digest for.
TEST(StartupAcmPolicyTest, MeasuresTheHashedSegmentsAsTheFlashHoldsThemNotTheManifestsDigests) {
  sim::LibtpmsEngine engine;
  sim::ConfigurePcrBanks(engine, std::vector<uint16_t>{pi::TPM_ALG_SHA256, pi::TPM_ALG_SHA384});
  sim::BootGuardFlash layout;
  layout.computed_ibb.reset();
  sim::IbbElement ibb;
  // Filler, not the hash of these segments, so a digest copied from the manifest would fail the
  // comparison. SHA-384 is left out although its bank is active.
  ibb.digests = {{pi::TPM_ALG_SHA256, std::vector<uint8_t>(32, 9)}};
  // The segment marked 1 is skipped. The third lies below the first, so hashing by address instead
  // of by list order would give another digest.
  ibb.segments = {{0, 0xFFFFF000, 0x100}, {1, 0xFFFFF100, 0x100}, {0, 0xFFFFE000, 0x10}};
  layout.boot_policy_manifest.elements = {ibb.Bytes()};
  sim::FlashImage image(1u << 20);
  layout.PlaceInto(image);
  std::vector<uint8_t> marks(0x200);
  // The values repeat after 0x100, so the skipped segment holds the same bytes as the first;
  // hashing it as well would still lengthen the input and change the digest.
  for (size_t i = 0; i < marks.size(); ++i) {
    marks[i] = static_cast<uint8_t>(i);
  }
  // Must follow PlaceInto, so that the marks are what the flash holds when the ACM reads it.
  image.Place(0xFFFFF000, marks);
  image.Place(0xFFFFE000, std::vector<uint8_t>(0x10, 0xEE));
  const sim::StartupAcmReport report =
      sim::RunStartupAcm(sim::BootGuardPlatform{}, image.Bytes(), engine);

  std::vector<uint8_t> hashed(marks.begin(), marks.begin() + 0x100);
  hashed.insert(hashed.end(), 0x10, 0xEE);
  // Compares the whole list, so an extra SHA-384 entry would fail too.
  EXPECT_EQ(report.ibb_extend,
            (std::vector<sim::AcmDigest>{
                {pi::TPM_ALG_SHA256, sim::ComputeDigest(pi::TPM_ALG_SHA256, hashed)}}));
}

} // namespace
