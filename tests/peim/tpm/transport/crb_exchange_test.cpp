// The CRB exchange, access by access, and the bounds of its data buffer; the answer cases, run
// over both interfaces, are in answer_cases_test.cpp.
#include <algorithm>

#include "pi/config_tokens.h"
#include "tests/peim/tpm/transport/transport_fixture.h"

namespace {

using sim::Direction;

// Install has to come before Run, because it puts the device into the machine and starts the trace
// that the tests compare.
class CrbExchangeTest : public ExchangeTest {
protected:
  // Tracing starts only after the device is in place, and the token log is cleared last, so both
  // records hold nothing but what the exchange itself does. SkipIdleReads depends on that for its
  // exact counts.
  void Install(sim::CrbTpmOptions options = {}, UINT8 skip_idle = 1) {
    device = InstallCrb(std::move(options), skip_idle);
    machine.StartTrace();
    config.ClearAccesses();
  }

  // The answer and its length land in response and responseSize. A refused command leaves
  // responseSize at the capacity passed in.
  EFI_STATUS Run(const std::vector<uint8_t>& command, UINT32 capacity = 1035) {
    return Exchange(CrbExecuteCommand, command, capacity);
  }

  // Counts reads of the token, not of a register. The exchange reads it once per attempt, so the
  // count tells how many attempts were made.
  size_t SkipIdleReads() const {
    return static_cast<size_t>(std::count_if(
        config.Accesses().begin(), config.Accesses().end(), [](const sim::TokenAccess& a) {
          return !a.write && a.token == pi::tokens::CrbSkipIdle.Number;
        }));
  }

  // Kept so that a test can look at the device's own exchange log after the run.
  std::shared_ptr<sim::CrbTpm> device;
};

// cmdReady taken at once and the TPM out of idle.
ExpectedTrace CmdReady() {
  // The write of 1 is followed by a read of 0, meaning the request was taken, and then by a status
  // of 0, meaning the idle bit (value 2) is clear.
  return ExpectedTrace().W32(TPM_CRB_CTRL_REQ, 1).R32(TPM_CRB_CTRL_REQ, 0).R32(TPM_CRB_CTRL_STS, 0);
}

// Command and response share one area: it begins at 0x80 in the window, and 0x80 + 3968 = 0x1000,
// the window's end. The order counts, since the trace is matched step by step: the command address
// goes high half first, the response address low half first.
ExpectedTrace Areas() {
  return ExpectedTrace()
      .W32(TPM_CRB_CTRL_CMD_HADDR, 0)
      .W32(TPM_CRB_CTRL_CMD_LADDR, 0xFED40080)
      .W32(TPM_CRB_CTRL_CMD_SIZE, 3968)
      .W32(TPM_CRB_CTRL_RSP_ADDR_LOW, 0xFED40080)
      .W32(TPM_CRB_CTRL_RSP_ADDR_HIGH, 0)
      .W32(TPM_CRB_CTRL_RSP_SIZE, 3968);
}

// The final true makes each byte go to the next address, whereas the FIFO helpers pass false to
// stay on one register.
ExpectedTrace Buffer(Direction direction, std::span<const uint8_t> bytes) {
  return ExpectedTrace().Bytes(TPM_CRB_DATA_BUFFER, direction, bytes, true);
}

// Covers only a command that is finished at the first poll; the cancel test spells out its longer
// wait instead.
ExpectedTrace Start() {
  return ExpectedTrace().W32(TPM_CRB_CTRL_START, 1).R32(TPM_CRB_CTRL_START, 0);
}

// Nothing is read back after this write, so an exchange can return before the TPM is really idle.
ExpectedTrace GoIdle() {
  return ExpectedTrace().W32(TPM_CRB_CTRL_REQ, 2);
}

TEST_F(CrbExchangeTest, SkipIdleOneRequestsCmdReadyFirst) {
  Install({}, 1);
  const auto command = MakeCommand(12);
  const auto answer = MakeResponse(19);
  // The answer must be queued before Run, since the command is executed inside that call.
  engine->Queue(answer);

  ASSERT_EQ(Run(command), EFI_SUCCESS);
  EXPECT_EQ(responseSize, 19u);
  // The command bytes go into the buffer before the area registers are set, and start comes last.
  // goIdle follows the last response byte, so the buffer is read while the TPM is still out of
  // idle.
  EXPECT_TRUE(TraceMatches(machine, CmdReady()
                                        .Append(Buffer(Direction::Write, command))
                                        .Append(Areas())
                                        .Append(Start())
                                        .Append(Buffer(Direction::Read, answer))
                                        .Append(GoIdle())));
  ASSERT_EQ(engine->Received().size(), 1u);
  EXPECT_EQ(engine->Received()[0].bytes, command);
  EXPECT_EQ(engine->Received()[0].locality, 0);
  EXPECT_TRUE(std::equal(answer.begin(), answer.end(), response.begin()));
  EXPECT_TRUE(machine.Faults().empty());
}

TEST_F(CrbExchangeTest, SkipIdleZeroOnAnIdleTpmChecksIdleOnceAndRequestsCmdReady) {
  Install({}, 0);
  const auto command = MakeCommand(10);
  const auto answer = MakeResponse(10);
  engine->Queue(answer);

  ASSERT_EQ(Run(command), EFI_SUCCESS);
  // The only difference from the skipping case is the leading status read: it gives 2, so the TPM
  // is already idle and no waiting loop follows.
  EXPECT_TRUE(TraceMatches(machine, ExpectedTrace()
                                        .R32(TPM_CRB_CTRL_STS, 2)
                                        .Append(CmdReady())
                                        .Append(Buffer(Direction::Write, command))
                                        .Append(Areas())
                                        .Append(Start())
                                        .Append(Buffer(Direction::Read, answer))
                                        .Append(GoIdle())));
}

TEST_F(CrbExchangeTest, SkipIdleZeroWaitsForAnIdleTpm) {
  sim::CrbTpmOptions options;
  // goIdle now takes 100 microseconds to act, so the second command meets a TPM that is still
  // leaving its ready state.
  options.go_idle_us = 100;
  Install(options, 0);
  ASSERT_EQ(Run(MakeCommand(10)), EFI_SUCCESS);
  // Restarting the trace drops the first command, so trace[0] is the second command's first status
  // read.
  machine.StartTrace();
  // The closing goIdle of the first command has not taken effect yet.
  ASSERT_EQ(Run(MakeCommand(10)), EFI_SUCCESS);
  const auto trace = WindowTrace(machine);
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(trace[0].value, 0u);
  EXPECT_EQ(trace[1].address, TPM_CRB_CTRL_STS);
  // The number of polls depends on timing, so the test looks for the first write rather than
  // matching a fixed trace.
  const auto request = std::find_if(trace.begin(), trace.end(), [](const sim::Access& a) {
    return a.direction == Direction::Write;
  });
  // At least one read must come before the write, or stepping back by one below would leave the
  // trace.
  ASSERT_NE(request, trace.begin());
  EXPECT_EQ(request->address, TPM_CRB_CTRL_REQ);
  EXPECT_EQ(request->value, 1u);
  EXPECT_EQ((request - 1)->value, 2u); // idle seen just before cmdReady
}

// goIdle also follows the third, last attempt, so a failed exchange still ends by asking for idle.
ExpectedTrace FailedAttempts(const ExpectedTrace& attempt) {
  return ExpectedTrace()
      .Append(attempt)
      .Append(GoIdle())
      .Append(attempt)
      .Append(GoIdle())
      .Append(attempt)
      .Append(GoIdle());
}

TEST_F(CrbExchangeTest, TpmThatNeverLeavesIdleFailsThreeAttemptsWithGoIdleAfterEach) {
  sim::CrbTpmOptions options;
  options.idle_never_clears = true;
  Install(options, 1);
  EXPECT_EQ(Run(MakeCommand(10)), EFI_DEVICE_ERROR);
  // The request is taken each time, yet the status stays at 2 for 6667 reads. At 30 microseconds a
  // step that is 200010 microseconds, or about 200 ms per attempt. The buffer is never reached, so
  // the engine receives nothing.
  EXPECT_TRUE(TraceMatches(machine, FailedAttempts(ExpectedTrace()
                                                       .W32(TPM_CRB_CTRL_REQ, 1)
                                                       .R32(TPM_CRB_CTRL_REQ, 0)
                                                       .R32(TPM_CRB_CTRL_STS, 2, 6667))));
  // The token is read afresh in each attempt, not once for the whole exchange.
  EXPECT_EQ(SkipIdleReads(), 3u);
  EXPECT_TRUE(engine->Received().empty());
}

TEST_F(CrbExchangeTest, CmdReadyNeverTakenFailsThreeAttempts) {
  sim::CrbTpmOptions options;
  options.cmd_ready_never_taken = true;
  Install(options, 1);
  EXPECT_EQ(Run(MakeCommand(10)), EFI_DEVICE_ERROR);
  // The wait ends on the request register, so the status register is never read.
  EXPECT_TRUE(TraceMatches(
      machine,
      FailedAttempts(ExpectedTrace().W32(TPM_CRB_CTRL_REQ, 1).R32(TPM_CRB_CTRL_REQ, 1, 6667))));
}

TEST_F(CrbExchangeTest, SkipIdleZeroOnATpmThatNeverGoesIdleFailsThreeAttempts) {
  sim::CrbTpmOptions options;
  options.idle_never_sets = true;
  Install(options, 0);
  EXPECT_EQ(Run(MakeCommand(10)), EFI_DEVICE_ERROR);
  // Each attempt makes one check and then a wait of 6667 reads. cmdReady is never written; the
  // only writes are the goIdle ones.
  EXPECT_TRUE(TraceMatches(
      machine,
      FailedAttempts(ExpectedTrace().R32(TPM_CRB_CTRL_STS, 0).R32(TPM_CRB_CTRL_STS, 0, 6667))));
  EXPECT_EQ(SkipIdleReads(), 3u);
}

TEST_F(CrbExchangeTest, CompletionOnlyAfterCancelEndsTheCancelBeforeTheResponseIsRead) {
  sim::CrbTpmOptions options;
  options.completion = sim::TpmCompletion::OnlyAfterCancel;
  Install(options, 1);
  const auto command = MakeCommand(10);
  const auto answer = MakeResponse(0x8001, 10, 0x909, 10); // TPM_RC_CANCELED
  engine->Queue(answer);

  // A cancelled command still counts as a successful exchange: the TPM's own code travels in the
  // response bytes, not in the returned status.
  EXPECT_EQ(Run(command), EFI_SUCCESS);
  EXPECT_EQ(responseSize, 10u);
  // Start reads 1 for 3000000 polls, which at 30 microseconds each is 90 seconds, before cancel is
  // written. Cancel goes back to 0 as soon as start clears and before the first response byte is
  // read.
  EXPECT_TRUE(TraceMatches(machine, CmdReady()
                                        .Append(Buffer(Direction::Write, command))
                                        .Append(Areas())
                                        .W32(TPM_CRB_CTRL_START, 1)
                                        .R32(TPM_CRB_CTRL_START, 1, 3000000)
                                        .W32(TPM_CRB_CTRL_CANCEL, 1)
                                        .R32(TPM_CRB_CTRL_START, 0)
                                        .W32(TPM_CRB_CTRL_CANCEL, 0)
                                        .Append(Buffer(Direction::Read, answer))
                                        .Append(GoIdle())));
  ASSERT_EQ(device->Exchanges().size(), 1u);
  EXPECT_TRUE(device->Exchanges()[0].cancelled);
}

// Untraced: the two waits make over three million reads; the cancelled run above shows their order.
TEST_F(CrbExchangeTest, StartThatNeverClearsIsADeviceErrorAfterTheCancelWait) {
  sim::CrbTpmOptions options;
  options.completion = sim::TpmCompletion::Never;
  Install(options, 1);
  // Undoes the StartTrace in Install, which would otherwise record every poll.
  machine.StopTrace();
  const uint64_t start = machine.Microseconds();
  EXPECT_EQ(Run(MakeCommand(10)), EFI_DEVICE_ERROR);
  // 92 seconds is the 90 second wait for completion plus 2 more seconds after the cancel request.
  EXPECT_GE(machine.Microseconds() - start, 92000000u);
  EXPECT_EQ(machine.Read(TPM_CRB_CTRL_CANCEL, 4), 0u); // the cancel request was ended
  EXPECT_EQ(machine.Read(TPM_CRB_CTRL_STS, 4), 2u);    // and the TPM sent back to idle
  // One logged exchange shows that a command is not sent again once it was started, unlike the
  // three attempts made when the TPM cannot be made ready. It is not marked cancelled, because the
  // device never completed it.
  ASSERT_EQ(device->Exchanges().size(), 1u);
  EXPECT_FALSE(device->Exchanges()[0].cancelled);
}

// The largest command that fits: 3968 bytes from offset 0x80 end at offset 0xFFF. That last byte
// must be written exactly once and nothing may land beyond it.
TEST_F(CrbExchangeTest, CommandFillingTheDataBufferIsWrittenUpToItsLastByte) {
  Install();
  const auto command = MakeCommand(3968);
  ASSERT_EQ(Run(command), EFI_SUCCESS);
  ASSERT_EQ(engine->Received().size(), 1u);
  EXPECT_EQ(engine->Received()[0].bytes, command);
  EXPECT_EQ(CountAccesses(machine, kWindowEnd - 1, Direction::Write), 1u);
  EXPECT_TRUE(StaysInsideTheWindow());
}

// Each case breaks one bound and keeps the other value acceptable, so the refusal can have only
// one cause.
struct RefusalCase {
  const char* name;
  UINT32 command_size;
  UINT32 capacity;
};

class CrbRefusalTest : public CrbExchangeTest, public ::testing::WithParamInterface<RefusalCase> {};

// The whole machine trace must be empty, not just the window's part. responseSize keeps the
// capacity and the response buffer is untouched from its first byte.
TEST_P(CrbRefusalTest, RefusedBeforeAnyRegisterAccess) {
  const RefusalCase c = GetParam();
  Install();
  EXPECT_EQ(Run(MakeCommand(c.command_size), c.capacity), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(responseSize, c.capacity);
  EXPECT_TRUE(machine.Trace().empty());
  EXPECT_TRUE(CanaryIntact(0));
}

// 3969 is one more than the 3968 bytes that the test above gets accepted, and 9 is one less than
// the 10-byte response header.
INSTANTIATE_TEST_SUITE_P(Bounds, CrbRefusalTest,
                         ::testing::Values(RefusalCase{"CommandOneAboveTheBuffer", 3969, 1035},
                                           RefusalCase{"CommandOfEightKilobytes", 8192, 1035},
                                           RefusalCase{"CapacityBelowTheHeader", 10, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
