// ScriptedEngine and the recording decorator: programmed answers in order, the record of what
// arrived, and report lines of command and response codes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/tpm/engine/recording_engine.h"
#include "sim/tpm/engine/scripted_engine.h"
#include "sim/tpm/engine/tpm2_wire.h"

namespace {

using namespace sim;
using namespace sim::tpm2;

// Builds a command that is nothing but its header: the no-sessions tag, the size and the code.
std::vector<uint8_t> Command(uint32_t code) {
  return Writer(kStNoSessions, code).Finish();
}

TEST(ScriptedEngine, AnswersQueuedThenResponderThenSuccess) {
  ScriptedEngine engine;
  // A complete ten-byte response whose size field, 0x0A, equals its length; it differs from what
  // BuildResponse makes here, so the check below shows that queued bytes come back untouched.
  const std::vector<uint8_t> odd = {0x00, 0xC4, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x01};
  engine.Queue(BuildResponse(kRcInitialize));
  engine.Queue(odd);

  EXPECT_EQ(engine.Execute(0, Command(kCcStartup)), BuildResponse(kRcInitialize));
  EXPECT_EQ(engine.Execute(0, Command(kCcStartup)), odd);
  // The queue is empty and no responder is set yet, so the default answer is success.
  EXPECT_EQ(engine.Execute(0, Command(kCcSelfTest)), BuildResponse(kRcSuccess));

  // Adding the locality to the code proves that both arguments reach the responder: 0x100 sent at
  // locality 2 gives 0x102.
  engine.SetResponder([](uint8_t locality, std::span<const uint8_t> command) {
    return BuildResponse(CodeField(command) + locality);
  });
  EXPECT_EQ(CodeField(engine.Execute(2, Command(0x100))), 0x102u);
  EXPECT_EQ(engine.PendingResponses(), 0u);
}

TEST(ScriptedEngine, RecordsCommandsAndPowerCycles) {
  ScriptedEngine engine;
  engine.Execute(0, Command(kCcStartup));
  engine.PowerCycle();
  engine.Execute(3, Command(kCcSelfTest));

  // The power cycle between the two commands is counted apart and does not clear the record.
  ASSERT_EQ(engine.Received().size(), 2u);
  EXPECT_EQ(engine.Received()[0].bytes, Command(kCcStartup));
  EXPECT_EQ(engine.Received()[1].locality, 3);
  EXPECT_EQ(engine.PowerCycles(), 1u);
}

TEST(BuildResponse, SizeFieldIsTheLength) {
  const uint8_t parameters[] = {1, 2, 3};
  auto response = BuildResponse(0x9A2, parameters, kStSessions);
  // The ten-byte header plus three parameter bytes make 13, and every header field is big-endian.
  EXPECT_EQ(response, (std::vector<uint8_t>{0x80, 0x02, 0, 0, 0, 13, 0, 0, 0x09, 0xA2, 1, 2, 3}));
}

TEST(RecordingEngine, DescribesEachCommandWithItsResponseCode) {
  auto inner = std::make_shared<ScriptedEngine>();
  inner->Queue(BuildResponse(kRcSuccess));
  inner->Queue(BuildResponse(kRcInitialize));
  inner->Queue(BuildResponse(0x9A2));
  // Two bytes end before the response code at offset 6, and the last report line below shows such
  // an answer as 0x0.
  inner->Queue({0x80, 0x01}); // shorter than a header
  RecordingEngine recording(inner);

  recording.Execute(0, Command(kCcStartup));
  recording.PowerCycle();
  recording.Execute(0, Command(kCcStartup));
  recording.Execute(0, Command(kCcPcrAllocate));
  // This code has no known name, so its line falls back to the hexadecimal form.
  recording.Execute(0, Command(0x123));

  EXPECT_EQ(recording.Lines(),
            (std::vector<std::string>{"TPM2_Startup -> 0x0", "TPM2_Startup -> 0x100",
                                      "TPM2_PCR_Allocate -> 0x9A2", "TPM_CC 0x00000123 -> 0x0"}));
  // The count covers only the power cycles since the previous command, so it is 1 for the second
  // record and 0 again for the third.
  EXPECT_EQ(recording.Records()[1].power_cycles_before, 1u);
  EXPECT_EQ(recording.Records()[2].power_cycles_before, 0u);
  EXPECT_EQ(inner->PowerCycles(), 1u) << "the power cycle reaches the inner engine";
  EXPECT_EQ(inner->Received().size(), 4u);
}

} // namespace
