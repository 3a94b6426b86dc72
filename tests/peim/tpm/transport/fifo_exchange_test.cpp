// The FIFO exchange, access by access; the answer cases, run over both interfaces, are in
// answer_cases_test.cpp.
#include "tests/peim/tpm/transport/transport_fixture.h"

namespace {

using sim::Direction;

// Install puts the device in place and starts the trace, so it comes before Run. The helpers below
// build the expected accesses step by step, and a test joins them in the order the exchange must
// follow.
class FifoExchangeTest : public ExchangeTest {
protected:
  void Install(sim::FifoTpmOptions options = {}) {
    device = InstallFifo(std::move(options));
    machine.StartTrace();
  }

  // A plain status comes back; the answer and its length are left in response and responseSize for
  // the test to check.
  EFI_STATUS Run(const std::vector<uint8_t>& command, UINT32 capacity = 1035) {
    return Exchange(FifoExecuteCommand, command, capacity);
  }

  // Gives access to the device's log of commands, responses and cancellations after the run.
  std::shared_ptr<sim::FifoTpm> device;
};

// commandReady request answered at once.
ExpectedTrace Ready() {
  // 0xC0 is 0x80 with the commandReady bit 0x40 set, so a single poll ends the wait.
  return ExpectedTrace().W8(TPM_STS, 0x40).R8(TPM_STS, 0xC0);
}

// The 16-bit count is read as two separate bytes, low one first: 64 appears as 0x40 and then 0x00.
ExpectedTrace Burst(uint16_t count) {
  return ExpectedTrace().R8(TPM_STS_BURST_LOW, count & 0xFF).R8(TPM_STS_BURST_HIGH, count >> 8);
}

// All bytes go to one and the same address, which the final false asks for; the CRB buffer
// advances instead.
ExpectedTrace Send(std::span<const uint8_t> bytes) {
  return ExpectedTrace().Bytes(TPM_DATA_FIFO, Direction::Write, bytes, false);
}

ExpectedTrace Receive(std::span<const uint8_t> bytes) {
  return ExpectedTrace().Bytes(TPM_DATA_FIFO, Direction::Read, bytes, false);
}

// All bytes taken, tpmGo and the response ready at the first poll.
ExpectedTrace Go() {
  // The first read has the Expect bit 0x08 clear, so no more command bytes are wanted and tpmGo
  // may be written. The second read, 0x90, adds the data-available bit 0x10.
  return ExpectedTrace().R8(TPM_STS, 0x80).W8(TPM_STS, 0x20).R8(TPM_STS, 0x90);
}

// The same write that opens Ready, but without a poll after it. It ends an exchange both after a
// response and after most failures.
ExpectedTrace Close() {
  return ExpectedTrace().W8(TPM_STS, 0x40);
}

// The listed counts are handed out one after another, and once they run out the device falls back
// to after.
sim::FifoTpmOptions Bursts(std::vector<uint16_t> bursts, uint16_t after = 64) {
  sim::FifoTpmOptions options;
  options.bursts = std::move(bursts);
  options.burst_after = after;
  return options;
}

// The 12 bytes split into 8 and 4. The 4 left over from the second burst are not carried into the
// response, which starts with a count of its own.
TEST_F(FifoExchangeTest, TwelveByteCommandWithBursts8And8) {
  Install(Bursts({8, 8, 10}));
  const auto command = MakeCommand(12);
  const auto answer = MakeResponse(10);
  engine->Queue(answer);

  ASSERT_EQ(Run(command), EFI_SUCCESS);
  EXPECT_EQ(responseSize, 10u);
  const std::span<const uint8_t> bytes(command);
  // A burst count is read before each chunk, not before each byte, and the chunk is the smaller of
  // the count and the bytes still to send.
  EXPECT_TRUE(TraceMatches(machine, Ready()
                                        .Append(Burst(8))
                                        .Append(Send(bytes.first(8)))
                                        .Append(Burst(8))
                                        .Append(Send(bytes.subspan(8)))
                                        .Append(Go())
                                        .Append(Burst(10))
                                        .Append(Receive(answer))
                                        .Append(Close())));
  ASSERT_EQ(engine->Received().size(), 1u);
  EXPECT_EQ(engine->Received()[0].bytes, command);
  EXPECT_EQ(engine->Received()[0].locality, 0);
  EXPECT_TRUE(std::equal(answer.begin(), answer.end(), response.begin()));
  EXPECT_TRUE(machine.Faults().empty());
}

// The 10-byte header is read first because it tells how long the answer is. It uses up the burst
// of 10 exactly, so the other 10 bytes of the 20 must not be read until a new count has been
// fetched.
TEST_F(FifoExchangeTest, HeaderUsesUpABurstOfExactlyTenAndTheEleventhByteWaitsForAFreshOne) {
  Install(Bursts({64, 10, 10}));
  const auto command = MakeCommand(10);
  const auto answer = MakeResponse(20);
  engine->Queue(answer);

  ASSERT_EQ(Run(command), EFI_SUCCESS);
  EXPECT_EQ(responseSize, 20u);
  const std::span<const uint8_t> bytes(answer);
  EXPECT_TRUE(TraceMatches(machine, Ready()
                                        .Append(Burst(64))
                                        .Append(Send(command))
                                        .Append(Go())
                                        .Append(Burst(10))
                                        .Append(Receive(bytes.first(10)))
                                        .Append(Burst(10))
                                        .Append(Receive(bytes.subspan(10)))
                                        .Append(Close())));
  EXPECT_TRUE(std::equal(answer.begin(), answer.end(), response.begin()));
}

TEST_F(FifoExchangeTest, CommandOfSizeZeroSendsNothingAndGoesStraightToTheExpectWait) {
  Install();
  ASSERT_EQ(Run({}), EFI_SUCCESS);
  // The device answers an empty command itself with TPM_RC_COMMAND_SIZE.
  const std::vector<uint8_t> answer = MakeResponse(0x8001, 10, 0x142, 10);
  // Without a byte to send, no burst count is read either. The status is still 0xC0 rather than
  // 0x80, because no data write has ended the commandReady state.
  EXPECT_TRUE(TraceMatches(machine, Ready()
                                        .R8(TPM_STS, 0xC0)
                                        .W8(TPM_STS, 0x20)
                                        .R8(TPM_STS, 0x90)
                                        .Append(Burst(10))
                                        .Append(Receive(answer))
                                        .Append(Close())));
  EXPECT_TRUE(engine->Received().empty());
}

TEST_F(FifoExchangeTest, CommandReadyNeverSetReads66667TimesAndWritesNothingMore) {
  sim::FifoTpmOptions options;
  options.never_command_ready = true;
  Install(options);
  EXPECT_EQ(Run(MakeCommand(10)), EFI_DEVICE_ERROR);
  // 66667 polls of 30 microseconds make 2000010, just over the 2 seconds checked below. There is
  // no second attempt and no closing write here, unlike the failures that come after commandReady
  // was seen.
  EXPECT_TRUE(TraceMatches(machine, ExpectedTrace().W8(TPM_STS, 0x40).R8(TPM_STS, 0x80, 66667)));
  EXPECT_GE(machine.Microseconds(), 2000000u);
}

TEST_F(FifoExchangeTest, DataAvailOnlyAfterCancelReturnsTheCancelledResponse) {
  sim::FifoTpmOptions options;
  options.completion = sim::TpmCompletion::OnlyAfterCancel;
  Install(options);
  const auto command = MakeCommand(10);
  const auto answer = MakeResponse(0x8001, 10, 0x909, 10); // TPM_RC_CANCELED
  engine->Queue(answer);

  EXPECT_EQ(Run(command), EFI_SUCCESS);
  EXPECT_EQ(responseSize, 10u);
  // 3000000 polls of 30 microseconds are 90 seconds without a response. The cancel is a 32-bit
  // write with only bit 24 set, so the low byte that holds commandReady and tpmGo is written as 0.
  EXPECT_TRUE(TraceMatches(machine, Ready()
                                        .Append(Burst(64))
                                        .Append(Send(command))
                                        .R8(TPM_STS, 0x80)
                                        .W8(TPM_STS, 0x20)
                                        .R8(TPM_STS, 0x80, 3000000)
                                        .W32(TPM_STS, 0x01000000)
                                        .R8(TPM_STS, 0x90)
                                        .Append(Burst(10))
                                        .Append(Receive(answer))
                                        .Append(Close())));
  ASSERT_EQ(device->Exchanges().size(), 1u);
  EXPECT_TRUE(device->Exchanges()[0].cancelled);
}

// Untraced: the two waits make over three million reads; the cancelled run above shows their order.
TEST_F(FifoExchangeTest, NoResponseEvenAfterCancelIsADeviceError) {
  sim::FifoTpmOptions options;
  options.completion = sim::TpmCompletion::Never;
  Install(options);
  // Install has started the trace, so it has to be stopped again before the long wait.
  machine.StopTrace();
  const uint64_t start = machine.Microseconds();
  EXPECT_EQ(Run(MakeCommand(10)), EFI_DEVICE_ERROR);
  // The 90 second wait for the response is followed by 2 more seconds after the cancel request.
  EXPECT_GE(machine.Microseconds() - start, 92000000u);
  // The device logs the command although no response came, and one entry shows it was not sent a
  // second time.
  ASSERT_EQ(device->Exchanges().size(), 1u);
  EXPECT_FALSE(device->Exchanges()[0].cancelled);
  // The closing commandReady dropped the command.
  EXPECT_EQ(machine.Read(TPM_STS, 1), 0xC0u);
}

TEST_F(FifoExchangeTest, ExpectStillSetAfterTheLastByteIsBufferTooSmall) {
  sim::FifoTpmOptions options;
  options.expect_never_clears = true;
  Install(options);
  const auto command = MakeCommand(10);
  EXPECT_EQ(Run(command), EFI_BUFFER_TOO_SMALL);
  // 0x88 is 0x80 with Expect still set. After 25000 reads, or 750 ms, the exchange gives up: tpmGo
  // is never written, and the closing write drops the command.
  EXPECT_TRUE(TraceMatches(
      machine,
      Ready().Append(Burst(64)).Append(Send(command)).R8(TPM_STS, 0x88, 25000).Append(Close())));
}

TEST_F(FifoExchangeTest, BurstCountStuckAtZeroIsADeviceError) {
  Install(Bursts({}, 0));
  EXPECT_EQ(Run(MakeCommand(10)), EFI_DEVICE_ERROR);
  ExpectedTrace expected = Ready();
  // Each of the 25000 polls reads both halves of the count, which makes 50000 reads. No command
  // byte is sent, since a count of 0 allows none.
  for (int i = 0; i < 25000; ++i) {
    expected.Append(Burst(0));
  }
  EXPECT_TRUE(TraceMatches(machine, expected.Append(Close())));
}

TEST_F(FifoExchangeTest, BurstCountOfZeroForAWhileIsWaitedOut) {
  Install(Bursts({0, 0, 64}));
  EXPECT_EQ(Run(MakeCommand(10)), EFI_SUCCESS);
  // Three reads serve the command (0, 0, then 64) and the fourth fetches the count for the
  // response.
  EXPECT_EQ(CountAccesses(machine, TPM_STS_BURST_LOW, Direction::Read), 4u);
  EXPECT_TRUE(machine.Faults().empty());
}

TEST_F(FifoExchangeTest, WaitBurstCountNeedsADestination) {
  Install();
  // The null pointer is refused before the first poll, so not even a status read reaches the
  // device.
  EXPECT_EQ(WaitBurstCount(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(WindowTrace(machine).empty());
}

TEST_F(FifoExchangeTest, CapacityBelowTheHeaderIsRefusedBeforeAnyRegisterAccess) {
  Install();
  // 9 is one byte short of the response header, so no answer could be returned and the command is
  // not sent at all.
  EXPECT_EQ(Run(MakeCommand(10), 9), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(responseSize, 9u);
  EXPECT_TRUE(WindowTrace(machine).empty());
  EXPECT_TRUE(CanaryIntact(0));
}

TEST_F(FifoExchangeTest, ConsecutiveCommandsAreLoggedWithTheirLocality) {
  Install();
  const auto first = MakeCommand(12);
  const auto second = MakeCommand(30);
  // Only the first answer is queued, so only the first exchange has its response compared below.
  engine->Queue(MakeResponse(14));
  ASSERT_EQ(Run(first), EFI_SUCCESS);
  ASSERT_EQ(Run(second), EFI_SUCCESS);
  ASSERT_EQ(device->Exchanges().size(), 2u);
  EXPECT_EQ(device->Exchanges()[0].command, first);
  EXPECT_EQ(device->Exchanges()[0].response, MakeResponse(14));
  EXPECT_EQ(device->Exchanges()[1].command, second);
  EXPECT_EQ(device->Exchanges()[1].locality, 0);
  EXPECT_FALSE(device->Exchanges()[1].cancelled);
  EXPECT_TRUE(machine.Faults().empty());
}

} // namespace
