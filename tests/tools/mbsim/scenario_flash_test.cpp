// The Boot Guard flash structures a scenario describes land in the flash byte for byte: the FIT
// written entry by entry, the IBB digests computed over the finished flash, the signature blocks
// and the optional elements.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "sim/board/board_flash.h"
#include "sim/crypto/digest.h"
#include "tests/tools/mbsim/run_helpers.h"
#include "tools/mbsim/scenario/platform_setup.h"

namespace {

// Builds a board's flash image in memory from a scenario document and reads it back at the
// physical addresses a processor would use. ScenarioFlash parses the document, builds the image
// and keeps both, so a test can take the expected positions from the parsed scenario's Boot Guard
// layout and the actual bytes from the image. The tests walk from the FIT pointer to the table's
// entries, and from the manifests to their elements by the sizes stored in them. The last test
// builds into one reused buffer and compares it with fresh builds.
constexpr uint64_t kTop = 0x100000000ull;

// The finished flash of a scenario, as the board maps it.
class ScenarioFlash {
public:
  explicit ScenarioFlash(const nlohmann::json& document)
      : scenario_(mbsim::ParseScenario(document, ".")),
        image_(sim::BuildFlashImage(mbsim::BuildBoardConfig(scenario_, std::nullopt))) {}

  const mbsim::Scenario& scenario() const { return scenario_; }
  std::span<const uint8_t> At(uint64_t address, size_t length) const {
    // The image ends at 4 GiB, so its first byte lies at kTop minus its size: in an image of
    // 0x100000 bytes, address 0xFFFF0000 is offset 0xF0000. The range must lie within the image,
    // as subspan does not check it, and the span is valid only as long as this object lives.
    return std::span<const uint8_t>(image_).subspan(address - (kTop - image_.size()), length);
  }
  uint64_t Read(uint64_t address, unsigned width) const {
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
      // Little-endian: the bytes 67 A0 FF give 0xFFA067. The widening to 64 bits comes before the
      // shift, which reaches 56 for a width of 8.
      value |= uint64_t{At(address + i, 1)[0]} << (8 * i);
    }
    return value;
  }

private:
  // Declared before image_, because members are initialised in this order and the image is built
  // from the parsed scenario.
  mbsim::Scenario scenario_;
  std::vector<uint8_t> image_;
};

nlohmann::json Example(const std::string& name) {
  std::ifstream file(mbsim_test::ExamplePath(name));
  return nlohmann::json::parse(file);
}

TEST(ScenarioFit, EntriesAreWrittenInTheListsOrderWithTheirMatchFields) {
  const ScenarioFlash flash(Example("fit_entry_list"));
  const sim::BootGuardFlash& built = flash.scenario().boot_guard.Flash();
  const uint64_t fit = flash.Read(sim::kFitPointer, 8);
  ASSERT_EQ(fit, built.layout.fit);
  EXPECT_EQ(flash.Read(fit + 8, 3), 5u); // the header and four entries

  struct Expected {
    uint64_t address;
    uint16_t version;
    uint8_t type;
    uint32_t size_field; // bytes 8 to 10
    uint8_t byte11;
    uint8_t byte15;
  };
  // The manifests' entries carry their size in plain bytes, not in units of 16.
  const uint32_t km_size = static_cast<uint32_t>(built.key_manifest.Bytes().size());
  const uint32_t bpm_size = static_cast<uint32_t>(built.boot_policy_manifest.Bytes().size());
  // In the second entry the low 16 bits of 0xFF906E are 0x000906EA without its last hex digit.
  const Expected expected[] = {
      // The given V1 and V2; M1, M2 and X those that match the processor 0x000906EA.
      {0xFFFC8000, 0x0200, 0x02, 0xFFA067, 0xF3, 0xF0},
      {built.layout.acm, 0x0200, 0x02, 0xFF906E, 0xF3, 0xF0},
      {built.layout.key_manifest, 0x0100, 0x0B, km_size, 0, 0},
      {built.layout.boot_policy_manifest, 0x0100, 0x0C, bpm_size, 0, 0},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    // Entries are 16 bytes and the header takes the first slot, so entry 0 is at fit + 16 and
    // entry 3 at fit + 64.
    const uint64_t entry = fit + 16 * (i + 1);
    EXPECT_EQ(flash.Read(entry, 8), expected[i].address);
    EXPECT_EQ(flash.Read(entry + 8, 3), expected[i].size_field);
    EXPECT_EQ(flash.Read(entry + 11, 1), expected[i].byte11);
    EXPECT_EQ(flash.Read(entry + 12, 2), expected[i].version);
    EXPECT_EQ(flash.Read(entry + 14, 1), expected[i].type);
    EXPECT_EQ(flash.Read(entry + 15, 1), expected[i].byte15);
  }
}

TEST(ScenarioFit, TheHeaderTakesItsGivenFields) {
  const ScenarioFlash flash(nlohmann::json::parse(R"({"boot_guard": {"fit_header":
      {"signature": "_FIT_X  ", "version": "0x0101", "checksum_valid": true, "count": 9}}})"));
  const uint64_t fit = flash.Read(sim::kFitPointer, 8);
  EXPECT_THAT(flash.At(fit, 8), testing::ElementsAreArray("_FIT_X  ", 8));
  EXPECT_EQ(flash.Read(fit + 8, 3), 9u);
  EXPECT_EQ(flash.Read(fit + 12, 2), 0x0101u);
  // The top bit says that the checksum is valid; the seven bits below it are the header's type, 0.
  EXPECT_EQ(flash.Read(fit + 14, 1), 0x80u);
}

TEST(ScenarioIbb, ComputedDigestsAreThoseOfTheFinishedIbbSegment) {
  const ScenarioFlash flash(Example("fit_entry_list"));
  const uint64_t ibb = flash.scenario().boot_guard.Flash().layout.boot_policy_manifest + 20;
  // The characters appear reversed in the number because Read is little-endian. The assertion
  // stops the test here if the element is not where the fixed offsets below expect it.
  ASSERT_EQ(flash.Read(ibb, 8), 0x5F5F534242495F5Fu); // "__IBBS__"
  // The 2 bytes at offset 62 are the size of the post-IBB digest, which lies before the digest
  // list and moves it: the list starts at ibb + 68 without such a digest and at ibb + 116 with one
  // of 48 bytes.
  uint64_t at = ibb + 68 + flash.Read(ibb + 62, 2);
  ASSERT_EQ(flash.Read(at + 2, 2), 2u);
  at += 4;
  // The last 64 KiB below 4 GiB, reset vector included. Anything written here after the builder
  // took its digests would make them differ from those computed below.
  const std::span<const uint8_t> segment = flash.At(0xFFFF0000, 0x10000);
  for (uint16_t algorithm : {pi::TPM_ALG_SHA256, pi::TPM_ALG_SHA1}) {
    SCOPED_TRACE(algorithm);
    const std::vector<uint8_t> expected = sim::ComputeDigest(algorithm, segment);
    EXPECT_EQ(flash.Read(at, 2), algorithm);
    ASSERT_EQ(flash.Read(at + 2, 2), expected.size());
    EXPECT_THAT(flash.At(at + 4, expected.size()), testing::ElementsAreArray(expected));
    // Each digest is a 2-byte algorithm, a 2-byte size and the bytes themselves, so the SHA-1
    // digest follows 36 bytes after the start of the SHA-256 one.
    at += 4 + expected.size();
  }
}

TEST(ScenarioManifests, SignatureBlocksAndElementsTakeTheirGivenFields) {
  const ScenarioFlash flash(nlohmann::json::parse(R"({"boot_guard": {
      "key_manifest": {"signature": {"key_algorithm": "0x23", "key_exponent": 3,
                                     "key_bits": 256, "signature_bits": 512}},
      "boot_policy_manifest": {
        "ibb": {"flags": "0x80", "post_ibb_digest_size": 48},
        "txt_element": {"flags": 5, "body": "0102"},
        "platform_config_element": false,
        "manufacturer_element": {"data": "aabbcc"}}}})"));
  const sim::BootGuardFlash& built = flash.scenario().boot_guard.Flash();

  const uint64_t block = built.layout.key_manifest + built.key_manifest.SignatureBlockOffset();
  EXPECT_EQ(flash.Read(block + 1, 2), 0x23u);          // KeyAlg
  EXPECT_EQ(flash.Read(block + 4, 2), 256u);           // KeySizeBits
  EXPECT_EQ(flash.Read(block + 6, 4), 3u);             // Exponent
  // The 32 is the length of the key in bytes, 256 bits / 8. The signature's own fields begin after
  // it, so this offset moves with key_bits.
  EXPECT_EQ(flash.Read(block + 10 + 32 + 3, 2), 512u); // SigSizeBits

  const uint64_t ibb = built.layout.boot_policy_manifest + 20;
  EXPECT_EQ(flash.Read(ibb + 16, 4), 0x80u);
  EXPECT_EQ(flash.Read(ibb + 62, 2), 48u);
  const uint64_t txt = ibb + flash.Read(ibb + 10, 2);
  sim::TxtElement expected_txt;
  expected_txt.flags = 5;
  expected_txt.body = {1, 2};
  EXPECT_THAT(flash.At(txt, expected_txt.Bytes().size()),
              testing::ElementsAreArray(expected_txt.Bytes()));
  // With the platform configuration element switched off, the manufacturer element must follow the
  // TXT element directly; an element left between them would fail the comparison below.
  const uint64_t manufacturer = txt + expected_txt.Bytes().size();
  sim::ManufacturerElement expected_manufacturer;
  expected_manufacturer.data = {0xAA, 0xBB, 0xCC};
  EXPECT_THAT(flash.At(manufacturer, expected_manufacturer.Bytes().size()),
              testing::ElementsAreArray(expected_manufacturer.Bytes()));
  EXPECT_THAT(flash.At(manufacturer + expected_manufacturer.Bytes().size(), 8),
              testing::ElementsAreArray("__PMSG__", 8));
}

} // namespace

// A caller that builds one flash after another into the same storage (the fuzz harness of flash
// images) gets each flash as a build of its own gives it: nothing of a larger or fuller flash
// before it is left behind.
TEST(ScenarioFlashStorage, ReusedForEachBuildHoldsWhatABuildOfItsOwnGives) {
  const std::vector<nlohmann::json> documents = {
      Example("several_acms"),
      nlohmann::json{{"flash", {{"size", 0x100000}}}},
      nlohmann::json{{"boot_guard", {{"present", false}}}},
      Example("layout3_descriptor"),
  };
  // Kept outside the loop so that each build starts from the bytes and the size the one before it
  // left, which makes the order of the documents part of the test.
  std::vector<uint8_t> storage;
  for (const nlohmann::json& document : documents) {
    const sim::BoardConfig config =
        mbsim::BuildBoardConfig(mbsim::ParseScenario(document, "."), std::nullopt);
    sim::BuildFlashImage(config, storage);
    EXPECT_EQ(storage, sim::BuildFlashImage(config)) << document.dump();
  }
}
