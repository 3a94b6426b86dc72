// The exported crypto-agile logs of the example scenarios parse with tpm2_eventlog (tpm2-tools)
// and list the same events; a flash image written from the board's own structures boots as the
// built flash does.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pi/firmware_descriptor.h"
#include "sim/board/firmware_descriptor.h"
#include "sim/crypto/digest.h"
#include "sim/eventlog/decode.h"
#include "sim/eventlog/log_reader.h"
#include "sim/flash/boot_guard_flash.h"
#include "tests/sim/eventlog/tpm2_eventlog_listing.h"
#include "tests/tools/mbsim/run_helpers.h"
#include "tools/mbsim/scenario/json_fields.h"

namespace {

using Listed = eventlog_test::ListedEvent;

std::vector<Listed> FromReport(const nlohmann::json& report) {
  std::vector<Listed> events;
  for (const auto& event : report["events"]) {
    Listed listed{event["pcr"], event["type"], {}};
    for (const auto& [algorithm, digest] : event["digests"].items()) {
      listed.digests.emplace_back(algorithm, digest.get<std::string>());
    }
    events.push_back(std::move(listed));
  }
  return events;
}

// Digests in the record's order are bank order, which is also the JSON object's key order for
// the names used here; sort both to compare sets.
void SortDigests(std::vector<Listed>& events) {
  for (Listed& event : events) {
    std::sort(event.digests.begin(), event.digests.end());
  }
}

class ExportedLog : public testing::TestWithParam<std::string> {};

TEST_P(ExportedLog, ParsesWithTpm2EventlogAndListsTheSameEvents) {
  if (std::string(TPM2_EVENTLOG_BINARY).empty()) {
    GTEST_SKIP() << "tpm2_eventlog is not installed";
  }
  eventlog_test::ScratchDirectory directory;
  mbsim::RunOptions options;
  options.scenario_path = mbsim_test::ExamplePath(GetParam()).string();
  options.json_path = directory.Path("report.json").string();
  options.eventlog_path = directory.Path("boot.log").string();
  const mbsim_test::RunOutput output = mbsim_test::Run(options);
  ASSERT_EQ(output.exit_code, 0) << output.err;
  const nlohmann::json report = nlohmann::json::parse(eventlog_test::ReadText(options.json_path));

  const eventlog_test::ProcessResult listing =
      eventlog_test::RunProcess(std::string(TPM2_EVENTLOG_BINARY) + " " + options.eventlog_path);
  ASSERT_EQ(listing.exit_code, 0) << listing.output;
  std::vector<Listed> listed = eventlog_test::ParseTpm2EventlogListing(listing.output);
  std::vector<Listed> expected = FromReport(report);
  SortDigests(listed);
  SortDigests(expected);
  EXPECT_EQ(listed, expected) << listing.output;

  // mbsim's own reader gives the same events back.
  const eventlog::CryptoAgileLog log = eventlog::ReadCryptoAgileLogFile(options.eventlog_path);
  EXPECT_EQ(log.events.size(), report["events"].size());
}

// Left out: the scenarios whose replay is not meant to match, and digest_list, whose event with
// one algorithm twice tpm2_eventlog lists with that algorithm once.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, ExportedLog,
    testing::ValuesIn(mbsim_test::ExampleScenarios({"tpm_failure", "hung_tpm", "command_faults",
                                                    "tampered_ibb", "digest_list",
                                                    "spoilt_bank_query"})),
    [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(FlashImage, AnImageWithTheBoardsStructuresBootsAndMatches) {
  sim::FlashImage image(1u << 20);
  const std::vector<uint8_t> descriptor = sim::BuildDescriptor(sim::SampleLayout3Descriptor());
  image.Place(0xFFFC1000, descriptor);
  image.PatchU32(pi::firmware_descriptor::PointerAddress, 0xFFFC1000);
  // Last, as a platform's build does: the manifest's IBB digests are taken over the finished IBB.
  sim::BootGuardFlash().PlaceFinished(image);
  eventlog_test::ScratchDirectory directory;
  mbsim::RunOptions options;
  options.flash_path = directory.Write("flash.bin", image.Bytes()).string();
  options.json_path = directory.Path("report.json").string();
  const mbsim_test::RunOutput output = mbsim_test::Run(options);
  ASSERT_EQ(output.exit_code, 0) << output.err;
  EXPECT_EQ(mbsim_test::LastLine(output.out), "Replay: matches");
  const nlohmann::json report = nlohmann::json::parse(eventlog_test::ReadText(options.json_path));
  bool layout3_version = false;
  for (const auto& event : report["events"]) {
    // The image's layout-3 descriptor: its version text "SIMBOARD 3.0.7" opens the event.
    layout3_version |= event["type"] == "EV_S_CRTM_VERSION" &&
                       event["data"].get<std::string>().starts_with("53494d424f41524420332e302e37");
  }
  EXPECT_TRUE(layout3_version) << report["events"];
}

// One byte of the IBB changed after the manifest was made: the startup ACM measures the changed
// IBB, the module logs the manifest's digests, and PCR 0 gives the change away in every bank the
// ACM extends.
TEST(FlashImage, AnImageWhoseIbbChangedAfterItsManifestDoesNotReplayPcr0) {
  sim::FlashImage image(1u << 20);
  sim::BootGuardFlash().PlaceFinished(image);
  image.Patch(0xFFFF8000, std::vector<uint8_t>{0x90});
  eventlog_test::ScratchDirectory directory;
  mbsim::RunOptions options;
  options.flash_path = directory.Write("flash.bin", image.Bytes()).string();
  const mbsim_test::RunOutput output = mbsim_test::Run(options);
  EXPECT_EQ(output.exit_code, mbsim::kExitMismatch) << output.err;
  EXPECT_EQ(mbsim_test::LastLine(output.out), "Replay: 1 mismatches: sha256 PCR 0");
}

// The exported flash is the one the scenario built: booted again from the file it replays alike,
// and the IBB digest the module logged is the digest of the file's IBB.
TEST(ExportedFlash, IsTheBuiltFlashAndCarriesTheComputedIbbDigest) {
  eventlog_test::ScratchDirectory directory;
  mbsim::RunOptions built;
  built.export_flash_path = directory.Path("flash.bin").string();
  built.json_path = directory.Path("built.json").string();
  ASSERT_EQ(mbsim_test::Run(built).exit_code, 0);
  const std::string text = eventlog_test::ReadText(built.export_flash_path);
  const std::vector<uint8_t> flash(text.begin(), text.end());
  ASSERT_EQ(flash.size(), 0x40000u);
  const std::vector<uint8_t> ibb(flash.end() - 0x10000, flash.end());
  const nlohmann::json report = nlohmann::json::parse(eventlog_test::ReadText(built.json_path));
  EXPECT_EQ(report["events"][2]["type"], "EV_POST_CODE");
  EXPECT_EQ(report["events"][2]["digests"]["sha256"],
            eventlog::HexString(sim::ComputeDigest(pi::TPM_ALG_SHA256, ibb)));

  mbsim::RunOptions again;
  again.flash_path = built.export_flash_path;
  again.json_path = directory.Path("again.json").string();
  const mbsim_test::RunOutput output = mbsim_test::Run(again);
  ASSERT_EQ(output.exit_code, 0) << output.err;
  const nlohmann::json replayed = nlohmann::json::parse(eventlog_test::ReadText(again.json_path));
  EXPECT_EQ(replayed["pcrs"], report["pcrs"]);
}

TEST(ExportedFlash, AnUnwritableFileIsNamed) {
  mbsim::RunOptions options;
  options.export_flash_path = "/nonexistent/flash.bin";
  const mbsim_test::RunOutput output = mbsim_test::Run(options);
  EXPECT_EQ(output.exit_code, mbsim::kExitBadInput);
  EXPECT_THAT(output.err,
              testing::HasSubstr("/nonexistent/flash.bin: cannot write the flash image"));
}

// A 3079-bit key and signature given in full land in the flash as given: KeyBits 3079, the
// exponent, the 384 modulus bytes, then the scheme, and the signature's 384 bytes after its own
// size field.
TEST(ExportedFlash, HoldsSignatureBlocksGivenInFullAtAnyBitLength) {
  eventlog_test::ScratchDirectory directory;
  mbsim::RunOptions options;
  options.scenario_path = mbsim_test::ExamplePath("signature_3079_bits").string();
  options.export_flash_path = directory.Path("flash.bin").string();
  ASSERT_EQ(mbsim_test::Run(options).exit_code, 0);
  const std::string flash = eventlog_test::ReadText(options.export_flash_path);
  const nlohmann::json scenario =
      nlohmann::json::parse(eventlog_test::ReadText(options.scenario_path));
  for (const char* manifest : {"key_manifest", "boot_policy_manifest"}) {
    SCOPED_TRACE(manifest);
    const nlohmann::json& block = scenario["boot_guard"][manifest]["signature"];
    const std::vector<uint8_t> modulus = mbsim::HexBytes(block["key_modulus"]);
    const std::vector<uint8_t> signature = mbsim::HexBytes(block["signature_value"]);
    ASSERT_EQ(modulus.size(), 384u);
    std::string expected = {0x07, 0x0C, 0x01, 0x00, 0x01, 0x00};
    expected.append(modulus.begin(), modulus.end());
    const size_t at = flash.find(expected);
    ASSERT_NE(at, std::string::npos);
    const size_t after = at + expected.size();
    EXPECT_EQ(flash.substr(after + 3, 2), std::string({0x07, 0x0C})); // SignatureBits
    EXPECT_EQ(flash.substr(after + 7, 384), std::string(signature.begin(), signature.end()));
  }
}

} // namespace
