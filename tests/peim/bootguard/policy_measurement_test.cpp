// The policy event: the masked ACM policy status and the two manifest signatures, handed to
// MeasurementPpi.
#include <optional>
#include <vector>

#include "peim/bootguard/policy_measurement.h"
#include "peim/measurement/measurement.h"
#include "pi/guids.h"
#include "sim/flash/boot_guard_manifests.h"
#include "sim/flash/flash_image.h"
#include "tests/common/platform_fixture.h"

namespace {

// Holds copies of what the pointers led to, since the caller's buffers need not outlive the call.
struct RecordedMeasurement {
  UINT64 flags;
  std::vector<uint8_t> data;
  TCG_PCR_EVENT_HDR header;
  std::vector<uint8_t> event;
};

// The PPI is a plain function pointer with no way to reach the fixture, so its recordings and its
// answer live in globals.
std::vector<RecordedMeasurement> g_measured;
EFI_STATUS g_answer = EFI_SUCCESS;

// Stands in for the real measurement: it stores the arguments and returns g_answer. It reads
// exactly length bytes of data and EventSize bytes of event, so both sizes must be right.
EFI_STATUS EFIAPI RecordingHashLogExtend(const MEASUREMENT_PPI*, UINT64 flags, const void* data,
                                         UINT32 length, TCG_PCR_EVENT_HDR* header,
                                         const UINT8* event) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  g_measured.push_back({flags, std::vector<uint8_t>(bytes, bytes + length), *header,
                        std::vector<uint8_t>(event, event + header->EventSize)});
  return g_answer;
}

MEASUREMENT_PPI kRecordingPpi = {RecordingHashLogExtend};
// The terminate flag marks this descriptor as the last of its list; without it the installation
// would read on behind it.
const pi::EFI_PEI_PPI_DESCRIPTOR kRecordingDescriptor = {
    pi::EFI_PEI_PPI_DESCRIPTOR_PPI | pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    &pi::guids::MeasurementPpi, &kRecordingPpi};

constexpr uint32_t kKm = 0xFFFD0000;
constexpr uint32_t kBpm = 0xFFFD1000;
constexpr uint32_t kIbb = kBpm + 20;

// Each test adjusts km, bpm or ibb, then Measure turns them into flash bytes and runs
// MeasurePolicyBlock, and the assertions look at g_measured. Changes made after Measure have no
// effect on the image it measured.
class PolicyMeasurementTest : public PlatformTest {
protected:
  PolicyMeasurementTest() {
    // Globals outlive a test, so recordings and a failure answer from an earlier one are cleared
    // here.
    g_measured.clear();
    g_answer = EFI_SUCCESS;
    km.signature_block = sim::ManifestSignatureBlock::Rsa(2048, 2048, pi::TPM_ALG_RSASSA, 7);
    bpm.signature_block = sim::ManifestSignatureBlock::Rsa(2048, 2048, pi::TPM_ALG_RSASSA, 8);
  }

  // Left out of the constructor so that a test can run without the PPI.
  void InstallMeasurement() { ASSERT_EQ(foundation.InstallPpi(&kRecordingDescriptor), 0u); }

  // The arguments are the low and high halves of the policy status. bpm.elements is replaced on
  // each call, so tests change ibb and not the element list.
  EFI_STATUS Measure(uint32_t low = 0x11223344, uint32_t high = 0x00000011) {
    bpm.elements = {ibb.Bytes()};
    flash.Place(kKm, km.Bytes());
    flash.Place(kBpm, bpm.Bytes());
    machine.MapFlash(flash.Bytes());
    return MeasurePolicyBlock(kKm, low, high, kBpm, kIbb);
  }

  // The block the measurement should carry: policy bytes, then the signatures that count.
  static std::vector<uint8_t> Block(std::vector<uint8_t> policy,
                                    const std::vector<const sim::ManifestSignatureBlock*>& sigs) {
    // The order matters: the Key Manifest's signature comes before the Boot Policy Manifest's.
    for (const auto* sig : sigs) {
      policy.insert(policy.end(), sig->signature.begin(), sig->signature.end());
    }
    return policy;
  }

  sim::FlashImage flash{1u << 20};
  sim::KeyManifest km;
  sim::BootPolicyManifest bpm;
  sim::IbbElement ibb;
};

// 8 policy bytes and two signatures of 256 bytes make 520. The status is stored little-endian, low
// half first: 0x11223344 becomes 44 33 22 11, and 0x00000011 becomes 11 00 00 00.
TEST_F(PolicyMeasurementTest, TwoRsassa2048SignaturesMeasure520BytesAsThePolicyEvent) {
  InstallMeasurement();
  ASSERT_EQ(Measure(0x11223344, 0x00000011), EFI_SUCCESS);
  ASSERT_EQ(g_measured.size(), 1u);
  const RecordedMeasurement& m = g_measured[0];
  EXPECT_EQ(m.flags, 0u);
  EXPECT_EQ(m.data.size(), 520u);
  EXPECT_EQ(m.data, Block({0x44, 0x33, 0x22, 0x11, 0x11, 0, 0, 0},
                          {&km.signature_block, &bpm.signature_block}));
  EXPECT_EQ(m.header.PCRIndex, 0u);
  EXPECT_EQ(m.header.EventType, EV_POST_CODE);
  EXPECT_EQ(m.header.EventSize, 66u);
  std::vector<uint8_t> text;
  for (const char c : std::string_view("BIOS Measured Boot Guard Policy")) {
    text.push_back(static_cast<uint8_t>(c));
    text.push_back(0);
  }
  // The text has 31 characters, 62 bytes in UTF-16. The event is 66 bytes long, so four zero bytes
  // follow.
  text.resize(66, 0);
  EXPECT_EQ(m.event, text);
}

struct MaskCase {
  uint32_t ibb_flags;
  std::vector<uint8_t> policy;
};

class PolicyMaskTest : public PolicyMeasurementTest,
                       public ::testing::WithParamInterface<MaskCase> {};

// With bit 7 set, an all-ones low half keeps only 0x00020FFF and the high half becomes 0. With it
// clear, both halves pass unchanged. The values 0xFFFFFFFF and 0xFFFFFF7F show that the other flag
// bits have no say.
TEST_P(PolicyMaskTest, IbbFlagsBit7MasksThePolicyStatus) {
  InstallMeasurement();
  ibb.flags = GetParam().ibb_flags;
  ASSERT_EQ(Measure(0xFFFFFFFF, 0x0000000F), EFI_SUCCESS);
  ASSERT_EQ(g_measured.size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(g_measured[0].data.begin(), g_measured[0].data.begin() + 8),
            GetParam().policy);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, PolicyMaskTest,
    ::testing::Values(MaskCase{0x80, {0xFF, 0x0F, 0x02, 0x00, 0, 0, 0, 0}},
                      MaskCase{0xFFFFFFFF, {0xFF, 0x0F, 0x02, 0x00, 0, 0, 0, 0}},
                      MaskCase{0x00, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0}},
                      MaskCase{0xFFFFFF7F, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0}}));

// Signature sizes: the Key Manifest's and the Boot Policy Manifest's SignatureBits, and the
// measured length (0: EFI_BUFFER_TOO_SMALL).
struct SizeCase {
  uint16_t km_bits;
  uint16_t bpm_bits;
  size_t length;
};

class PolicySizeTest : public PolicyMeasurementTest,
                       public ::testing::WithParamInterface<SizeCase> {};

// The Key Manifest's signature may take at most 384 bytes, and the other one whatever is left of
// the 776-byte block. So 3080 bits (385 bytes) fail in the Key Manifest although the total would
// fit, while 4096 bits pass for the Boot Policy Manifest beside a 256-byte signature and 4104 do
// not. Bits are divided by 8 and rounded down: 3079 gives 384, 7 gives 0.
TEST_P(PolicySizeTest, SignatureSizesAreBoundedByTheBlock) {
  const SizeCase c = GetParam();
  InstallMeasurement();
  km.signature_block = sim::ManifestSignatureBlock::Rsa(3072, c.km_bits, pi::TPM_ALG_RSASSA, 7);
  // Uses RSAPSS where the Key Manifest uses RSASSA, so both schemes are seen to be accepted.
  bpm.signature_block = sim::ManifestSignatureBlock::Rsa(3072, c.bpm_bits, pi::TPM_ALG_RSAPSS, 8);
  const EFI_STATUS status = Measure();
  if (c.length == 0) {
    EXPECT_EQ(status, EFI_BUFFER_TOO_SMALL);
    // A signature that does not fit stops the measurement altogether; no shortened block is handed
    // on.
    EXPECT_TRUE(g_measured.empty());
    return;
  }
  ASSERT_EQ(status, EFI_SUCCESS);
  ASSERT_EQ(g_measured.size(), 1u);
  EXPECT_EQ(g_measured[0].data.size(), c.length);
  // Rounds down as the measurement does, so the second signature is looked for right behind the
  // bytes that were copied.
  const size_t n = c.km_bits / 8;
  EXPECT_TRUE(std::equal(km.signature_block.signature.begin(),
                         km.signature_block.signature.begin() + n, g_measured[0].data.begin() + 8));
  EXPECT_TRUE(std::equal(bpm.signature_block.signature.begin(),
                         bpm.signature_block.signature.begin() + c.bpm_bits / 8,
                         g_measured[0].data.begin() + 8 + n));
}

INSTANTIATE_TEST_SUITE_P(
    Bits, PolicySizeTest,
    ::testing::Values(SizeCase{3072, 2048, 8 + 384 + 256}, SizeCase{3079, 2048, 8 + 384 + 256},
                      SizeCase{3080, 2048, 0}, SizeCase{3072, 3072, 776}, SizeCase{3072, 3080, 0},
                      SizeCase{2048, 4096, 8 + 256 + 512}, SizeCase{2048, 4104, 0},
                      SizeCase{0, 0, 8}, SizeCase{7, 15, 8 + 0 + 1}));

// An unknown scheme leaves that signature out and the rest is still measured. The 0xFFFF bits
// would be 8191 bytes and far too large, so success shows that the scheme is tested before the
// size.
TEST_F(PolicyMeasurementTest, UnrecognisedKeyManifestSchemeContributesNothing) {
  InstallMeasurement();
  km.signature_block.signature_scheme = 0x0015;
  km.signature_block.signature_bits = 0xFFFF; // not looked at for another scheme
  ASSERT_EQ(Measure(), EFI_SUCCESS);
  ASSERT_EQ(g_measured.size(), 1u);
  EXPECT_EQ(g_measured[0].data,
            Block({0x44, 0x33, 0x22, 0x11, 0x11, 0, 0, 0}, {&bpm.signature_block}));
}

// The same rule on the other manifest: 8 policy bytes and the Key Manifest's 256 remain.
TEST_F(PolicyMeasurementTest, UnrecognisedBpmSchemeContributesNothing) {
  InstallMeasurement();
  bpm.signature_block.signature_scheme = 0x0000;
  ASSERT_EQ(Measure(), EFI_SUCCESS);
  ASSERT_EQ(g_measured.size(), 1u);
  EXPECT_EQ(g_measured[0].data.size(), 8u + 256u);
}

// A key algorithm other than RSA is an error, unlike an unknown scheme, and nothing is measured.
TEST_F(PolicyMeasurementTest, KeyManifestKeyThatIsNotRsaIsUnsupported) {
  InstallMeasurement();
  km.signature_block.key_algorithm = 0x0023;
  EXPECT_EQ(Measure(), EFI_UNSUPPORTED);
  EXPECT_TRUE(g_measured.empty());
}

TEST_F(PolicyMeasurementTest, BpmKeyThatIsNotRsaIsUnsupported) {
  InstallMeasurement();
  bpm.signature_block.key_algorithm = 0x0023;
  EXPECT_EQ(Measure(), EFI_UNSUPPORTED);
  EXPECT_TRUE(g_measured.empty());
}

// The scheme follows the key, so its offset depends on the key size: 10 + 3072 / 8 = 394. The
// signature stays at 2048 bits, so an offset meant for a 2048-bit key, 266, would land inside this
// key.
TEST_F(PolicyMeasurementTest, A3072BitKeyPlacesTheSchemeAtOffset394) {
  InstallMeasurement();
  km.signature_block = sim::ManifestSignatureBlock::Rsa(3072, 2048, pi::TPM_ALG_RSASSA, 7);
  const std::vector<uint8_t> block = km.signature_block.Bytes();
  ASSERT_EQ(block[394], 0x14);
  ASSERT_EQ(block[395], 0x00);
  ASSERT_EQ(Measure(), EFI_SUCCESS);
  ASSERT_EQ(g_measured.size(), 1u);
  EXPECT_EQ(g_measured[0].data, Block({0x44, 0x33, 0x22, 0x11, 0x11, 0, 0, 0},
                                      {&km.signature_block, &bpm.signature_block}));
}

// 2055 / 8 is 256, so the scheme is still found at offset 266; rounding up would miss it by one
// byte.
TEST_F(PolicyMeasurementTest, KeyBitsAreCountedInWholeBytes) {
  InstallMeasurement();
  km.signature_block = sim::ManifestSignatureBlock::Rsa(2055, 2048, pi::TPM_ALG_RSASSA, 7);
  ASSERT_EQ(Measure(), EFI_SUCCESS);
  ASSERT_EQ(g_measured.size(), 1u);
  EXPECT_EQ(g_measured[0].data.size(), 520u);
}

// Each address is left out in turn. A policy status of zero is no reason for the refusal, only a
// zero address is.
TEST_F(PolicyMeasurementTest, MissingAddressesAreInvalid) {
  InstallMeasurement();
  machine.MapFlash(flash.Bytes());
  EXPECT_EQ(MeasurePolicyBlock(0, 0, 0, kBpm, kIbb), EFI_INVALID_PARAMETER);
  EXPECT_EQ(MeasurePolicyBlock(kKm, 0, 0, 0, kIbb), EFI_INVALID_PARAMETER);
  EXPECT_EQ(MeasurePolicyBlock(kKm, 0, 0, kBpm, 0), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(g_measured.empty());
}

// InstallMeasurement is deliberately not called, so the PPI lookup fails and its status passes
// through unchanged.
TEST_F(PolicyMeasurementTest, WithoutMeasurementPpiLocatePpisStatusIsReturned) {
  EXPECT_EQ(Measure(), EFI_NOT_FOUND);
}

// The single recording shows that the measurement was reached and not tried again after it failed.
TEST_F(PolicyMeasurementTest, MeasurementFailureIsReturned) {
  InstallMeasurement();
  g_answer = EFI_DEVICE_ERROR;
  EXPECT_EQ(Measure(), EFI_DEVICE_ERROR);
  EXPECT_EQ(g_measured.size(), 1u);
}

// The claimed 3072 bits are 384 bytes, which the block has room for, so the size limit cannot be
// what refuses them. The address check must do it, with EFI_UNSUPPORTED instead of
// EFI_BUFFER_TOO_SMALL.
TEST_F(PolicyMeasurementTest, SignatureRunningPastTheTopOfTheAddressSpaceIsRefused) {
  InstallMeasurement();
  // A Key Manifest whose signature block lies near 4 GiB and claims a longer signature.
  km.signature_block = sim::ManifestSignatureBlock::Rsa(1024, 1024, pi::TPM_ALG_RSASSA, 7);
  const std::vector<uint8_t> bytes = km.Bytes();
  // Computed in 64 bits so that the manifest's last byte falls at 0xFFFFFFFF.
  const auto at = static_cast<uint32_t>(0x100000000ull - bytes.size());
  flash.Place(at, bytes);
  // The size field lies behind 10 bytes, the 128-byte key and 3 more bytes that begin with the
  // scheme.
  const uint32_t signatureBits =
      at + static_cast<uint32_t>(km.SignatureBlockOffset()) + 10 + 128 + 3;
  flash.PatchU16(signatureBits, 3072);
  bpm.elements = {ibb.Bytes()};
  flash.Place(kBpm, bpm.Bytes());
  machine.MapFlash(flash.Bytes());
  machine.StartTrace();
  EXPECT_EQ(MeasurePolicyBlock(at, 0, 0, kBpm, kIbb), EFI_UNSUPPORTED);
  EXPECT_TRUE(g_measured.empty());
  for (const sim::Access& a : machine.Trace()) {
    // A read that wrapped past 4 GiB would have an address far below the flash.
    EXPECT_GE(a.address, flash.Base());
  }
}

TEST_F(PolicyMeasurementTest, KeyManifestWhoseSignatureBlockOffsetLiesAbove4GiBIsRefused) {
  InstallMeasurement();
  // SignatureBlockOffset would be the two bytes at 4 GiB.
  const uint32_t at = 0xFFFFFFF4;
  // The Boot Policy Manifest is placed properly, so the refusal can only come from the Key
  // Manifest's address.
  bpm.elements = {ibb.Bytes()};
  flash.Place(kBpm, bpm.Bytes());
  machine.MapFlash(flash.Bytes());
  machine.StartTrace();
  EXPECT_EQ(MeasurePolicyBlock(at, 0, 0, kBpm, kIbb), EFI_UNSUPPORTED);
  EXPECT_TRUE(g_measured.empty());
  for (const sim::Access& a : machine.Trace()) {
    EXPECT_GE(a.address, flash.Base());
  }
}

} // namespace
