// Command faults: which command a fault meets (command, occurrence, boot), how a response is
// spoilt, and what the recorder keeps of a faulted command.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/tpm/engine/recording_engine.h"
#include "sim/tpm/engine/scripted_engine.h"
#include "sim/tpm/engine/tpm2_wire.h"
#include "sim/tpm/faults/command_faults.h"
#include "sim/tpm/faults/faulting_engine.h"

namespace {

using namespace sim;
using namespace sim::tpm2;

// A header without parameters is enough, as these tests match on the command code and position
// alone.
std::vector<uint8_t> Command(uint32_t code) {
  return Writer(kStNoSessions, code).Finish();
}

// One sequence of commands sent in a single boot. The vectors commands and met run in parallel and
// must have the same length, because the test indexes met with the position in commands.
struct MatchCase {
  const char* name;
  CommandFault fault;
  size_t boot;
  std::vector<uint32_t> commands;
  std::vector<bool> met; // per command: the fault applies
};

class FaultMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FaultMatching, MeetsTheNamedOccurrenceOfTheNamedCommandInTheNamedBoot) {
  const MatchCase& c = GetParam();
  CommandFaults faults({c.fault});
  // Matching depends on the current boot, so StartBoot comes before the first Match. Boots are
  // numbered from 0 here, while Describe prints them from 1.
  faults.StartBoot(c.boot);
  for (size_t i = 0; i < c.commands.size(); ++i) {
    EXPECT_EQ(faults.Match(Command(c.commands[i])).has_value(), c.met[i]) << "command " << i;
  }
}

// An empty optional is a wildcard: any command, every occurrence or every boot. The effect is left
// at its default, which the tests below show to be ResponseCode.
CommandFault Fault(std::optional<uint32_t> code, std::optional<unsigned> occurrence,
                   std::optional<size_t> boot) {
  CommandFault fault;
  fault.command_code = code;
  fault.occurrence = occurrence;
  fault.boot = boot;
  return fault;
}

// Occurrences count from 1 and only among the commands the fault could name. In second_extend the
// Startup is not counted, so the third command is the second extend and meets the fault, while the
// fourth is the third extend and does not. With no command named, as in third_of_any, every
// command counts and SelfTest is the third.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultMatching,
    ::testing::Values(MatchCase{"first_extend",
                                Fault(kCcPcrExtend, 1, std::nullopt),
                                0,
                                {kCcStartup, kCcPcrExtend, kCcPcrExtend},
                                {false, true, false}},
                      MatchCase{"second_extend",
                                Fault(kCcPcrExtend, 2, std::nullopt),
                                3,
                                {kCcPcrExtend, kCcStartup, kCcPcrExtend, kCcPcrExtend},
                                {false, false, true, false}},
                      MatchCase{"every_extend",
                                Fault(kCcPcrExtend, std::nullopt, std::nullopt),
                                0,
                                {kCcPcrExtend, kCcStartup, kCcPcrExtend},
                                {true, false, true}},
                      MatchCase{"third_of_any",
                                Fault(std::nullopt, 3, std::nullopt),
                                0,
                                {kCcStartup, kCcGetCapability, kCcSelfTest, kCcPcrExtend},
                                {false, false, true, false}},
                      MatchCase{"other_boot", Fault(std::nullopt, 1, 1), 0, {kCcStartup}, {false}},
                      MatchCase{"named_boot", Fault(std::nullopt, 1, 1), 1, {kCcStartup}, {true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FaultMatching, EachBootCountsAfresh) {
  CommandFaults faults({Fault(kCcStartup, 2, std::nullopt)});
  faults.StartBoot(0);
  EXPECT_FALSE(faults.Match(Command(kCcStartup)));
  // Restarts the count: the next Startup is the first of boot 1, and the one after it the second.
  // Were the count carried over from boot 0, the next Startup would already meet the fault.
  faults.StartBoot(1);
  EXPECT_FALSE(faults.Match(Command(kCcStartup)));
  EXPECT_TRUE(faults.Match(Command(kCcStartup)));
}

TEST(FaultMatching, TheFirstListedFaultThatAppliesWinsAndEveryFaultCounts) {
  // Both faults see the first Startup. It is occurrence 1 for the fault that names Startup, which
  // wins, and it also raises the count of the unnamed one to 1. SelfTest is then that fault's
  // occurrence 2. If a losing fault did not count, SelfTest would match nothing and the optional
  // dereferenced below would be empty.
  CommandFault code = Fault(kCcStartup, 1, std::nullopt);
  CommandFault tag = Fault(std::nullopt, 2, std::nullopt);
  tag.effect = FaultEffect::WrongTag;
  CommandFaults faults({code, tag});
  faults.StartBoot(0);
  EXPECT_EQ(faults.Match(Command(kCcStartup))->effect, FaultEffect::ResponseCode);
  EXPECT_EQ(faults.Match(Command(kCcSelfTest))->effect, FaultEffect::WrongTag);
}

// What length means depends on the effect: the bytes kept for CutShort, the total size for
// TooLong. Left empty, CutShort keeps half of the response and TooLong grows it to
// kDefaultTooLongLength.
struct DistortCase {
  const char* name;
  FaultEffect effect;
  std::optional<uint32_t> length;
  std::vector<uint8_t> expected;
};

class ResponseDistortion : public ::testing::TestWithParam<DistortCase> {};

// A 14-byte response: header and one u32 parameter.
const std::vector<uint8_t> kResponse = {0x80, 0x01, 0, 0, 0, 14, 0, 0, 0, 0, 1, 2, 3, 4};

TEST_P(ResponseDistortion, SpoilsTheResponseAsTheFaultSays) {
  const DistortCase& c = GetParam();
  CommandFault fault;
  fault.effect = c.effect;
  fault.length = c.length;
  EXPECT_EQ(DistortResponse(fault, kResponse), c.expected);
}

// The expected TooLong response: kResponse padded with zeros, with the big-endian size field in
// bytes 2 to 5 rewritten to match. For 148 the field becomes 00 00 00 94, so the response is
// consistent in itself and merely longer than expected. The length must be at least 14, or resize
// would cut bytes off instead.
std::vector<uint8_t> Grown(size_t length) {
  std::vector<uint8_t> bytes = kResponse;
  bytes.resize(length, 0);
  bytes[2] = static_cast<uint8_t>(length >> 24);
  bytes[3] = static_cast<uint8_t>(length >> 16);
  bytes[4] = static_cast<uint8_t>(length >> 8);
  bytes[5] = static_cast<uint8_t>(length);
  return bytes;
}

// CutShort leaves the size field alone, so the 7 bytes kept by default still claim to be 14. A cut
// past the end changes nothing. The wrong tag, 0x00C4, is the response tag of TPM 1.2.
// NoCompletion acts on the interface and not on the bytes, hence the unchanged response.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseDistortion,
    ::testing::Values(
        DistortCase{
            "cut_to_half", FaultEffect::CutShort, std::nullopt, {0x80, 0x01, 0, 0, 0, 14, 0}},
        DistortCase{"cut_to_four", FaultEffect::CutShort, 4, {0x80, 0x01, 0, 0}},
        DistortCase{"cut_beyond_the_end", FaultEffect::CutShort, 100, kResponse},
        DistortCase{"too_long_default", FaultEffect::TooLong, std::nullopt,
                    Grown(kDefaultTooLongLength)},
        DistortCase{"too_long_to_148", FaultEffect::TooLong, 148, Grown(148)},
        DistortCase{"wrong_tag",
                    FaultEffect::WrongTag,
                    std::nullopt,
                    {0x00, 0xC4, 0, 0, 0, 14, 0, 0, 0, 0, 1, 2, 3, 4}},
        DistortCase{"no_completion_keeps_it", FaultEffect::NoCompletion, std::nullopt, kResponse}),
    [](const auto& info) { return std::string(info.param.name); });

// An effect either changes the bytes delivered or leaves something for the device to act out. In
// the second kind the engine still executes the command, but nothing is delivered.
struct EngineCase {
  const char* name;
  FaultEffect effect;
  bool executed;                  // the engine received the command
  std::vector<uint8_t> delivered; // what the module is given
  InterfaceEffect interface;      // left for the device
};

class FaultingEngineCases : public ::testing::TestWithParam<EngineCase> {};

TEST_P(FaultingEngineCases, RecordsTheCommandTheFaultAndWhatTheModuleWasGiven) {
  const EngineCase& c = GetParam();
  auto scripted = std::make_shared<ScriptedEngine>();
  scripted->SetResponder([](uint8_t, std::span<const uint8_t>) { return kResponse; });
  // The layers are FaultingEngine over RecordingEngine over ScriptedEngine. The recorder sits
  // below the faults, so it sees the engine's true answer and has to be told separately of the
  // fault and of what was delivered.
  auto recorder = std::make_shared<RecordingEngine>(scripted);
  // Only the effect is set. A fault otherwise left at its defaults meets just the first command,
  // which the second Execute at the end relies on.
  CommandFault fault;
  fault.effect = c.effect;
  auto faults = std::make_shared<CommandFaults>(std::vector<CommandFault>{fault});
  faults->StartBoot(0);
  FaultingEngine engine(recorder, faults);

  const std::vector<uint8_t> command = Command(kCcPcrExtend);
  const std::vector<uint8_t> answer = engine.Execute(0, command);
  EXPECT_EQ(scripted->Received().size(), c.executed ? 1u : 0u);
  // The interface effect travels through the shared CommandFaults object and not through the
  // return value of Execute.
  EXPECT_EQ(faults->TakeInterfaceEffect(), c.interface);
  ASSERT_EQ(recorder->Records().size(), 1u);
  const CommandRecord& record = recorder->Records()[0];
  EXPECT_EQ(record.command, command);
  // The record keeps the engine's own answer apart from the delivered one: for cut_short, 14 bytes
  // here and 7 in delivered. A ResponseCode fault answers in place of the engine, so a record
  // exists although the response is empty.
  EXPECT_EQ(record.response, c.executed ? kResponse : std::vector<uint8_t>{});
  ASSERT_TRUE(record.fault);
  EXPECT_EQ(*record.fault, Describe(fault));
  ASSERT_TRUE(record.delivered);
  EXPECT_EQ(*record.delivered, c.delivered);
  // When the interface itself fails, the test leaves open what Execute returns and checks the
  // recorded delivery instead.
  if (c.interface == InterfaceEffect::None) {
    EXPECT_EQ(answer, c.delivered);
  }
  // The next command meets no fault: it passes unchanged.
  EXPECT_EQ(engine.Execute(0, command), kResponse);
  EXPECT_FALSE(recorder->Records()[1].fault);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultingEngineCases,
    ::testing::Values(
        EngineCase{"response_code", FaultEffect::ResponseCode, false,
                   BuildResponse(kDefaultFaultResponseCode), InterfaceEffect::None},
        EngineCase{"cut_short",
                   FaultEffect::CutShort,
                   true,
                   {0x80, 0x01, 0, 0, 0, 14, 0},
                   InterfaceEffect::None},
        EngineCase{
            "no_completion", FaultEffect::NoCompletion, true, {}, InterfaceEffect::NoCompletion},
        EngineCase{"vanishes", FaultEffect::InterfaceVanishes, true, {}, InterfaceEffect::Vanish}),
    [](const auto& info) { return std::string(info.param.name); });

// The text also goes into the recorder's records. The stored boot 0 is printed as boot 1, empty
// fields are spelt out as any or every, and each effect adds its own setting: the code in hex or
// the length in bytes.
TEST(CommandFaults, DescribeNamesCommandOccurrenceBootAndEffect) {
  CommandFault fault = Fault(kCcPcrExtend, 2, 0);
  fault.response_code = 0x922;
  EXPECT_EQ(Describe(fault), "TPM2_PCR_Extend #2 in boot 1: response_code 0x922");
  fault = Fault(std::nullopt, std::nullopt, std::nullopt);
  fault.effect = FaultEffect::TooLong;
  fault.length = 148;
  EXPECT_EQ(Describe(fault), "any command (every one) in every boot: too_long to 148 bytes");
}

} // namespace
