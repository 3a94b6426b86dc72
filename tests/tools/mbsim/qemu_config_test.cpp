// mbsim --qemu-config: the QEMU platform's configuration written from a scenario. What it writes
// the ROM's own reader reads back to the scenario's values; every key the QEMU platform cannot
// realise is refused by its JSON pointer, and so is a key left out whose default it cannot
// realise.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platforms/qemu/config/platform_config.h"
#include "platforms/qemu/host/rom_host_seams.h"
#include "tests/sim/eventlog/test_files.h"
#include "tools/mbsim/commands/exit_on_error.h"
#include "tools/mbsim/commands/exit_status.h"
#include "tools/mbsim/commands/qemu_config_command.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::StartsWith;

// Must stay above kRefused. That table is filled while the program starts, by calls to
// QemuScenario that read default.json through this path, and objects of one source file are
// initialised in the order they are written.
const std::filesystem::path kQemuScenarios = std::filesystem::path(MBSIM_SCENARIO_DIR) / "qemu";
// The first line of each configuration written. The accepted cases compare whole files, so its
// text and its line end both count.
constexpr char kHeader[] =
    "# The QEMU platform's configuration, written by mbsim --qemu-config from a scenario\n";

// All that one run leaves behind. A refusal shows in exit_code and err, with config and settings
// both empty.
struct Written {
  int exit_code;
  std::string config; // the ROM's configuration file; empty when none was written
  // What the command prints on its output stream: the lines that say which device QEMU gets and
  // which PCR banks swtpm allocates.
  std::string settings;
  std::string err;
};

// mbsim --qemu-config as the command line runs it: its exit status and what it tells on err.
int RunQemuConfig(const std::string& scenario, const std::string& config, std::ostream& out,
                  std::ostream& err) {
  // WriteQemuConfig reports bad input by throwing. ExitOnError turns that into a line on err that
  // starts with "mbsim: " and the status kExitBadInput, so the tests see what a user of the
  // command would.
  return mbsim::ExitOnError(err,
                            [&] { return mbsim::qemu::WriteQemuConfig(scenario, config, out); });
}

// Runs the command on a scenario given as text and gathers its results. Empty text stands for no
// scenario file, which makes the command use the built-in scenario.
Written WriteFor(const eventlog_test::ScratchDirectory& directory, const std::string& scenario) {
  const std::filesystem::path config = directory.Path("config");
  // A file left by an earlier call in the same directory would otherwise pass for this run's
  // output, and a refusal would seem to have written a configuration.
  std::filesystem::remove(config);
  const std::string scenario_path =
      scenario.empty()
          ? ""
          : directory.Write("scenario.json", {scenario.begin(), scenario.end()}).string();
  std::ostringstream out;
  std::ostringstream err;
  const int code = RunQemuConfig(scenario_path, config.string(), out, err);
  // A missing file is an expected result here, not a failure of the test, so it is looked for
  // before it is read.
  const std::string text =
      std::filesystem::exists(config) ? eventlog_test::ReadText(config) : std::string();
  return {code, text, out.str(), err.str()};
}

// The default QEMU scenario with a JSON merge patch applied (null removes a key).
json QemuScenario(const json& patch) {
  json scenario = json::parse(eventlog_test::ReadText(kQemuScenarios / "default.json"));
  // A merge patch joins objects key by key but replaces arrays whole. Patching "boots" or
  // "measurements" therefore sets the complete list, while patching one token leaves the other
  // tokens as they are in the file.
  scenario.merge_patch(patch);
  return scenario;
}

// Parses the text with the ROM's own code, so that writer and reader are checked against each
// other and not against a copy of the format. The text is passed with its length, and what the ROM
// prints meanwhile is taken off the console and dropped.
qemu::PlatformConfig ReadByTheRom(const std::string& text) {
  qemu::PlatformConfig config{};
  qemu::ParsePlatformConfig(text.data(), static_cast<uint32_t>(text.size()), config);
  qemu_test::TakeConsole();
  return config;
}

// The patch is kept as JSON text and applied inside the test, so this table, unlike kRefused,
// reads no file while the program starts.
struct Accepted {
  const char* name;
  const char* patch;
  const char* settings; // the ROM's settings, after the header
  const char* qemu;     // what QEMU and swtpm are started with
};

class AcceptedScenarios : public testing::TestWithParam<Accepted> {};

// Compares both outputs whole, so an extra line, a missing one or a changed order fails the test.
TEST_P(AcceptedScenarios, WriteTheRomsSettingsAndQemusDevice) {
  eventlog_test::ScratchDirectory directory;
  const Written written = WriteFor(directory, QemuScenario(json::parse(GetParam().patch)).dump());
  // Stops here when the scenario is refused and prints the reason, since the comparisons that
  // follow would only show empty text.
  ASSERT_EQ(written.exit_code, mbsim::kExitMatches) << written.err;
  EXPECT_EQ(written.config, std::string(kHeader) + GetParam().settings);
  EXPECT_EQ(written.settings, GetParam().qemu);
  EXPECT_EQ(written.err, "");
}

// The device and banks of the unchanged default scenario. Cases whose patch leaves the TPM alone
// expect just this.
constexpr char kFourBanks[] = "tpm-device tpm-tis\nswtpm-pcr-banks sha1,sha256,sha384,sha512\n";
constexpr char kDefaults[] = "tpm-device-instance tpm20\ncrypto on\ns3 off\n";

// Lists are written in a fixed order, not the scenario's: banks sha512, sha1 come out as
// sha1,sha512, and tokens go by rising number. The mask of sha256 and sha384 is 0x2 | 0x4 = 0x6.
// Without a TPM device there is no line of banks. In the last case the bytes 68 69 spell "hi", the
// same as the event's text, so they can be written as text; a measurement with neither PCR nor
// type gets 0 for both, and blanks at the end of a text are kept.
const Accepted kAccepted[] = {
    {"TheDefaultPlatform", "{}", kDefaults, kFourBanks},
    {"CrbWithItsBanksInAlgorithmOrder",
     R"({"tpm": {"interface": "crb", "banks": ["sha512", "sha1"]}})", kDefaults,
     "tpm-device tpm-crb\nswtpm-pcr-banks sha1,sha512\n"},
    {"NoTpmDevice", R"({"tpm": {"interface": "absent"}})", kDefaults, "tpm-device none\n"},
    {"EveryTokenByItsScenarioKeyInTableOrder",
     R"({"tokens": {"crb_skip_idle": 0, "tpm_interface_type": 2, "self_test_policy": "0x0",
                    "scrtm_policy": 0, "startup_policy": 0,
                    "active_hash_mask": ["sha256", "sha384"]}})",
     "tpm-device-instance tpm20\ncrypto on\ns3 off\ntoken 464 0x6\ntoken 465 0x0\n"
     "token 467 0x0\ntoken 468 0x0\ntoken 65566 0x2\ntoken 65567 0x0\n",
     kFourBanks},
    {"Tpm12Declared", R"({"tokens": {"tpm_device_instance": "tpm12"}})",
     "tpm-device-instance tpm12\ncrypto on\ns3 off\n", kFourBanks},
    {"NoTpmDeclared", R"({"tokens": {"tpm_device_instance": "none"}})",
     "tpm-device-instance none\ncrypto on\ns3 off\n", kFourBanks},
    {"TheDefaultInstanceByItsGuid",
     R"({"tokens": {"tpm_device_instance": "{5A1D86D5-3C37-4B2E-9F61-6C0B8E47A2D1}"}})", kDefaults,
     kFourBanks},
    {"S3WithTheTpmStateSaved", R"({"boots": [{"mode": "normal"}, {"mode": "s3_resume"}]})",
     "tpm-device-instance tpm20\ncrypto on\ns3 state\n", kFourBanks},
    {"S3WithTheTpmStateLost",
     R"({"boots": [{"mode": "normal"}, {"mode": "s3_resume", "tpm_state_saved": false}]})",
     "tpm-device-instance tpm20\ncrypto on\ns3 lost\n", kFourBanks},
    // Without the PPI its Version answers nothing.
    {"NoCryptoServiceOfAnyVersion", R"({"crypto": {"present": false, "version": 17}})",
     "tpm-device-instance tpm20\ncrypto off\ns3 off\n", kFourBanks},
    {"MeasurementsOfTextAsWritten",
     R"({"measurements": [
          {"pcr": 8, "event_type": "EV_IPL", "data": {"text": "# not a comment\t with  blanks "}},
          {"pcr": 23, "event_type": "0xFFFFFFFF", "data": {"hex": "68 69"},
           "event": {"text": "hi"}},
          {"data": {"text": "x"}}]})",
     "tpm-device-instance tpm20\ncrypto on\ns3 off\n"
     "measure 8 0xd # not a comment\t with  blanks \nmeasure 23 0xffffffff hi\nmeasure 0 0x0 x\n",
     kFourBanks},
};

// GoogleTest makes the name part of the test's name, so it must be unique within its table and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(QemuConfig, AcceptedScenarios, testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QemuConfig, TheTpmDeviceInstanceLeftOutOfTheStoreIsUnset) {
  // The empty patch has to be an object. Plain braces would make a null, and a merge patch that is
  // not an object replaces the whole scenario.
  json scenario = QemuScenario(json::object());
  // Set by hand because a merge patch would remove the key instead of storing null. The two
  // differ: a null in the scenario means that the store has no such token, which the ROM is told
  // as "unset".
  scenario["tokens"]["tpm_device_instance"] = nullptr;
  eventlog_test::ScratchDirectory directory;
  const Written written = WriteFor(directory, scenario.dump());
  ASSERT_EQ(written.exit_code, mbsim::kExitMatches) << written.err;
  EXPECT_EQ(written.config,
            std::string(kHeader) + "tpm-device-instance unset\ncrypto on\ns3 off\n");
}

// The scenario is held as a finished JSON value, since several cases need repeated or computed
// parts that a text patch could not express.
struct Refused {
  const char* name;
  json scenario;
  // May be just the beginning of the message, as it is searched for and not compared whole. Where
  // it ends early, the rest is left unchecked.
  const char* message; // after "scenario.json: "
};

class RefusedScenarios : public testing::TestWithParam<Refused> {};

// Each scenario differs from the default, which is accepted, by one patch, so the refusal must
// come from the patched key or from the default that takes its place.
TEST_P(RefusedScenarios, NameTheKeyTheQemuPlatformCannotRealise) {
  eventlog_test::ScratchDirectory directory;
  const Written written = WriteFor(directory, GetParam().scenario.dump());
  EXPECT_EQ(written.exit_code, mbsim::kExitBadInput);
  EXPECT_THAT(written.err, StartsWith("mbsim: "));
  // The scratch directory's path stands between "mbsim: " and the file name and changes from run
  // to run, so the start and the rest are checked apart.
  EXPECT_THAT(written.err, HasSubstr(std::string("scenario.json: ") + GetParam().message));
  EXPECT_EQ(written.config, "") << "no configuration is written";
  // Nothing is printed for QEMU either, so a script that reads this output cannot start a machine
  // from half a result.
  EXPECT_EQ(written.settings, "");
}

// The patch replaces the whole list, so the measurement under test has index 0 in the pointer.
// json::array is spelled out because braces around a single JSON value can be taken for the value
// itself.
json WithMeasurement(const json& measurement) {
  return QemuScenario({{"measurements", json::array({measurement})}});
}

// Gives the data alone, without PCR or event type. Both may be left out, so a refusal of such a
// measurement is about its text.
json Text(const std::string& text) {
  return {{"data", {{"text", text}}}};
}

// Pointers count from 0: sm3_256 as the second bank is /tpm/banks/1, and of 129 measurements the
// first too many is /measurements/128. A null in a patch removes the key, so BootGuardLeftOut,
// TheBuiltInMeasurements and FoundationLeftOut test the default. Some keys are refused whatever
// they say, such as startup_acm given as false. The mask 0x12 joins SHA-256, 0x02, with SM3, 0x10,
// and the 256 letters are one over the limit of 255.
const Refused kRefused[] = {
    {"BootGuardLeftOut", QemuScenario({{"boot_guard", nullptr}}),
     "/boot_guard/present: the QEMU platform cannot have Boot Guard (QEMU has none): give false"},
    {"BootGuard", QemuScenario({{"boot_guard", {{"present", true}}}}),
     "/boot_guard/present: the QEMU platform cannot have Boot Guard"},
    {"StartupAcm", QemuScenario({{"boot_guard", {{"startup_acm", false}}}}),
     "/boot_guard/startup_acm: the QEMU platform cannot run a startup ACM"},
    {"BootGuardFlashStructures", QemuScenario({{"boot_guard", {{"flash_structures", false}}}}),
     "/boot_guard/flash_structures: the QEMU platform cannot carry Boot Guard structures"},
    {"FlashContents", QemuScenario({{"flash", {{"size", 0x40000}}}}),
     "/flash: the QEMU platform cannot take flash contents from a scenario"},
    {"FirmwareDescriptor", QemuScenario({{"firmware_descriptor", {{"layout", "none"}}}}),
     "/firmware_descriptor: the QEMU platform cannot take a firmware descriptor"},
    {"DescriptorPointerHob", QemuScenario({{"descriptor_pointer_hob", {{"address", 0}}}}),
     "/descriptor_pointer_hob: the QEMU platform cannot leave DescriptorPointerHob"},
    {"Tis13", QemuScenario({{"tpm", {{"interface", "tis"}}}}),
     "/tpm/interface: the QEMU platform cannot offer the TIS 1.3 interface"},
    {"CrbIdleBypass", QemuScenario({{"tpm", {{"interface", "crb"}, {"crb_idle_bypass", true}}}}),
     "/tpm/crb_idle_bypass: the QEMU platform cannot offer CapCRBIdleBypass"},
    {"TpmDelays", QemuScenario({{"tpm", {{"delays", {{"command_us", 500}}}}}}),
     "/tpm/delays: the QEMU platform cannot set the TPM's delays"},
    {"CommandFaults",
     QemuScenario({{"tpm", {{"faults", {{"commands", {{{"effect", "no_completion"}}}}}}}}}),
     "/tpm/faults: the QEMU platform cannot inject faults"},
    {"PartialAlgorithms",
     QemuScenario({{"tpm", {{"algorithms", {"sha1", "sha256", "sha384", "sha512"}}}}}),
     "/tpm/algorithms: the QEMU platform cannot restrict the TPM's algorithms"},
    {"Sm3Bank", QemuScenario({{"tpm", {{"banks", {"sha256", "sm3_256"}}}}}),
     "/tpm/banks/1: the QEMU platform cannot allocate an sm3_256 bank"},
    {"Sm3InTheActiveHashMask", QemuScenario({{"tokens", {{"active_hash_mask", "0x12"}}}}),
     "/tokens/active_hash_mask: the QEMU platform cannot hash SM3_256"},
    {"AnotherTpmDeviceInstance",
     QemuScenario({{"tokens", {{"tpm_device_instance", "11111111-2222-3333-4444-555555555555"}}}}),
     "/tokens/tpm_device_instance: the QEMU platform cannot declare another TPM device instance"},
    {"AnotherCryptoVersion", QemuScenario({{"crypto", {{"version", 17}}}}),
     "/crypto/version: the QEMU platform cannot answer another Version than 18"},
    {"NullCryptoMembers", QemuScenario({{"crypto", {{"null_members", {"sha256.feed"}}}}}),
     "/crypto/null_members: the QEMU platform cannot leave members of its crypto services null"},
    {"ASecondNormalBoot", QemuScenario({{"boots", {{{"mode", "normal"}}, {{"mode", "normal"}}}}}),
     "/boots/1: the QEMU platform cannot boot normally again"},
    {"ASecondResume",
     QemuScenario(
         {{"boots", {{{"mode", "normal"}}, {{"mode", "s3_resume"}}, {{"mode", "s3_resume"}}}}}),
     "/boots/2: the QEMU platform cannot resume from S3 a second time"},
    {"TheBuiltInMeasurements", QemuScenario({{"measurements", nullptr}}),
     "/measurements: the QEMU platform cannot make mbsim's built-in measurements"},
    {"MoreMeasurementsThanTheRomTakes",
     QemuScenario({{"measurements",
                    json(std::vector<json>(qemu::config_format::MaxMeasurements + 1, Text("x")))}}),
     "/measurements/128: the QEMU platform cannot make more than 128 measurements"},
    {"TextLongerThanTheRomTakes", WithMeasurement(Text(std::string(256, 'a'))),
     "/measurements/0/data: the QEMU platform cannot measure these bytes: it measures text of 1 "
     "to 255 bytes on one line that starts with no blank"},
    {"NoData", WithMeasurement({{"pcr", 1}}), "/measurements/0/data: the QEMU platform cannot"},
    {"TextStartingWithABlank", WithMeasurement(Text(" x")),
     "/measurements/0/data: the QEMU platform cannot"},
    {"TextOfTwoLines", WithMeasurement(Text("a\nb")),
     "/measurements/0/data: the QEMU platform cannot"},
    {"BytesWithACarriageReturn", WithMeasurement({{"data", {{"hex", "61 0d 62"}}}}),
     "/measurements/0/data: the QEMU platform cannot"},
    {"EventDataApart", WithMeasurement({{"data", {{"text", "a"}}}, {"event", {{"text", "b"}}}}),
     "/measurements/0/event: the QEMU platform cannot log event data apart"},
    {"HashLogExtendEventFlags", WithMeasurement({{"data", {{"text", "a"}}}, {"flags", 4}}),
     "/measurements/0/flags: the QEMU platform cannot pass HashLogExtendEvent flags"},
    {"PreComputedDigests",
     WithMeasurement(
         {{"flags", 1}, {"event", {{"text", "a"}}}, {"digests", {{"sha1", std::string(40, '0')}}}}),
     "/measurements/0/digests: the QEMU platform cannot measure pre-computed digests"},
    {"PreComputedDigestList",
     WithMeasurement({{"flags", 1},
                      {"event", {{"text", "a"}}},
                      {"digest_list", {{{"algorithm", "sha1"}, {"digest", "00"}}}}}),
     "/measurements/0/digest_list: the QEMU platform cannot measure pre-computed digests"},
    {"FoundationLeftOut", QemuScenario({{"foundation", nullptr}}),
     "/foundation/round_hob_lengths: the QEMU platform cannot build HOBs of the length asked "
     "for (its PEI Foundation rounds every HOB's length up to 8): give true"},
    {"ExactHobLengths", QemuScenario({{"foundation", {{"round_hob_lengths", false}}}}),
     "/foundation/round_hob_lengths: the QEMU platform cannot"},
    {"PoolSize", QemuScenario({{"foundation", {{"pool_bytes", 4096}}}}),
     "/foundation/pool_bytes: the QEMU platform cannot change its PEI Foundation's room for pool"},
    {"RegisterForShadowAnswer",
     QemuScenario({{"foundation", {{"register_for_shadow", "EFI_NOT_FOUND"}}}}),
     "/foundation/register_for_shadow: the QEMU platform cannot override"},
    {"MaxResets", QemuScenario({{"foundation", {{"max_resets_per_boot", 1}}}}),
     "/foundation/max_resets_per_boot: the QEMU platform cannot"},
    // What mbsim refuses in any scenario it refuses here too, before asking the platform.
    {"AnUnknownKey", QemuScenario({{"tpm", {{"bnks", {"sha1"}}}}}), "/tpm/bnks: unknown key"},
};

INSTANTIATE_TEST_SUITE_P(QemuConfig, RefusedScenarios, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// With no file to name, the message says "built-in scenario" in its place. It is compared whole,
// as no scratch path appears in it.
TEST(QemuConfig, TheBuiltInPlatformHasBootGuard) {
  eventlog_test::ScratchDirectory directory;
  const Written written = WriteFor(directory, "");
  EXPECT_EQ(written.exit_code, mbsim::kExitBadInput);
  EXPECT_EQ(written.err, "mbsim: built-in scenario: /boot_guard/present: the QEMU platform "
                         "cannot have Boot Guard (QEMU has none): give false\n");
}

TEST(QemuConfig, AnUnwritableFileIsNamed) {
  eventlog_test::ScratchDirectory directory;
  const std::string scenario = (kQemuScenarios / "default.json").string();
  // The directory "missing" is never created, so opening the file fails whatever rights the user
  // has. The scenario itself is a good one, which leaves the write as the only thing that can go
  // wrong.
  const std::string config = directory.Path("missing/config").string();
  std::ostringstream out;
  std::ostringstream err;
  // Calls RunQemuConfig directly because WriteFor picks a path that can be written.
  EXPECT_EQ(RunQemuConfig(scenario, config, out, err), mbsim::kExitBadInput);
  EXPECT_EQ(err.str(), "mbsim: " + config + ": cannot write the QEMU platform's configuration\n");
}

// The longest configuration the writer makes: every token, 128 measurements of the longest
// text. The ROM reads back each value as the scenario gave it.
TEST(QemuConfig, TheRomReadsBackEveryTokenAndMeasurementAtTheLimits) {
  json measurements = json::array();
  for (uint32_t i = 0; i < qemu::config_format::MaxMeasurements; ++i) {
    std::string text(qemu::config_format::MaxMeasuredTextBytes, static_cast<char>('a' + i % 26));
    // A blank followed by '#' inside the text would cut it short in a reader that looked for
    // comments there. The first character stays a letter, since a text starting with a blank is
    // refused.
    text[1] = ' ';
    text[2] = '#';
    // PCRs run through 0 to 23 and start again. The event types have the top bit set, so a reader
    // that used a signed 32-bit number would show here, and each differs from the others even
    // though the letters repeat after 26.
    measurements.push_back(
        {{"pcr", i % 24}, {"event_type", 0x80000000u + i}, {"data", {{"text", text}}}});
  }
  // The mask 0xF takes the four banks the platform can hash and leaves out SM3's 0x10. The other
  // values differ from one another where they can, so that swapped tokens are noticed.
  const json scenario = QemuScenario(
      {{"tokens",
        {{"active_hash_mask", 0xF},
         {"startup_policy", 0},
         {"scrtm_policy", 0x80},
         {"self_test_policy", 0xFF},
         {"tpm_interface_type", 1},
         {"crb_skip_idle", 0}}},
       {"boots", {{{"mode", "normal"}}, {{"mode", "s3_resume"}, {"tpm_state_saved", false}}}},
       {"crypto", {{"present", false}}},
       {"measurements", measurements}});
  eventlog_test::ScratchDirectory directory;
  const Written written = WriteFor(directory, scenario.dump());
  ASSERT_EQ(written.exit_code, mbsim::kExitMatches) << written.err;
  // The texts alone come to 128 * 255 = 32640 bytes. The limit is the ROM's own, so raising the
  // number or length of measurements without raising it fails here.
  EXPECT_LE(written.config.size(), qemu::config_format::MaxFileBytes);
  const qemu::PlatformConfig read = ReadByTheRom(written.config);

  // In the order the writer puts them, by rising number. The last two are the 65566 and 65567 of
  // the accepted cases in hexadecimal.
  const std::pair<uint32_t, uint32_t> tokens[] = {{464, 0xF},  {465, 0},     {467, 0x80},
                                                  {468, 0xFF}, {0x1001E, 1}, {0x1001F, 0}};
  // The count must be right before the loop reads that many entries.
  ASSERT_EQ(read.TokenCount, std::size(tokens));
  for (size_t i = 0; i < std::size(tokens); ++i) {
    EXPECT_EQ(read.Tokens[i].Number, tokens[i].first);
    EXPECT_EQ(read.Tokens[i].Value, tokens[i].second);
  }
  // The patch does not set the device instance, so this value comes from the default scenario and
  // shows that patching the other tokens left it in place.
  EXPECT_EQ(read.Tpm, qemu::TpmDeclared::Tpm20);
  EXPECT_FALSE(read.Crypto);
  EXPECT_EQ(read.S3, qemu::S3Plan::StateLost);
  ASSERT_EQ(read.MeasurementCount, measurements.size());
  for (uint32_t i = 0; i < read.MeasurementCount; ++i) {
    const qemu::ConfiguredMeasurement& m = read.Measurements[i];
    EXPECT_EQ(m.Pcr, i % 24);
    EXPECT_EQ(m.EventType, 0x80000000u + i);
    // The text is taken by its length and compared with what the test composed, so a lost blank, a
    // cut at '#' or a missing last byte shows.
    EXPECT_EQ(std::string(m.Text, m.Length), measurements[i]["data"]["text"]);
  }
}

// The QEMU platform's scenarios, which scripts/qemu.sh and the QEMU tests boot.
TEST(QemuConfig, EveryQemuScenarioIsRealisedAndReadByTheRom) {
  size_t count = 0;
  // Takes each entry of the directory for a scenario, so a new one is tested without a change
  // here, and a file of another kind would fail the test.
  for (const auto& entry : std::filesystem::directory_iterator(kQemuScenarios)) {
    SCOPED_TRACE(entry.path().string());
    std::ostringstream out;
    std::ostringstream err;
    eventlog_test::ScratchDirectory directory;
    const std::filesystem::path config = directory.Path("config");
    // Ends the whole test at the first scenario refused. The trace names its file, and the later
    // ones are not tried.
    ASSERT_EQ(RunQemuConfig(entry.path().string(), config.string(), out, err), mbsim::kExitMatches)
        << err.str();
    EXPECT_NO_THROW(ReadByTheRom(eventlog_test::ReadText(config)));
    EXPECT_THAT(out.str(), StartsWith("tpm-device "));
    ++count;
  }
  // Keeps the loop from passing with nothing to do, should the directory be empty or the wrong
  // one.
  EXPECT_GE(count, 9u);
}

} // namespace
