// The answers a TPM can give to one command, as one table run over the FIFO and the CRB exchange:
// the response's tag and size field against the caller's capacity decide the status, the size
// passed back and how many response bytes are read. On either interface nothing is written past
// the capacity, nothing is touched past locality 0's window, and the exchange is closed.
#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>

#include "tests/peim/tpm/transport/transport_fixture.h"

namespace {

using sim::Direction;

enum class Interface : uint8_t { Fifo, Crb };

// What one interface makes of a row's answer, or why the row does not apply to it.
struct Outcome {
  EFI_STATUS status = EFI_SUCCESS;
  UINT32 size_out = 0;
  size_t data_reads = 0;
  const char* not_applicable = nullptr;
};

constexpr Outcome Gives(EFI_STATUS status, UINT32 size_out, size_t data_reads) {
  return {status, size_out, data_reads, nullptr};
}

constexpr Outcome NotApplicable(const char* reason) {
  return {EFI_SUCCESS, 0, 0, reason};
}

struct AnswerCase {
  const char* name;
  uint16_t tag;
  uint32_t size_field;
  size_t length; // bytes the TPM delivers
  UINT32 capacity;
  Outcome fifo;
  Outcome crb;
};

// Each row: the answer (tag, size field, bytes the TPM delivers) and the caller's capacity, then
// the FIFO's and CRB's status, size passed back and response bytes read.
const AnswerCase kAnswerCases[] = {
    // Not a TPM 2.0 answer: refused after the header, never passed on as a response.
    {"BelowHeader", 0x8001, 6, 10, 1035, Gives(EFI_DEVICE_ERROR, 1035, 10),
     Gives(EFI_DEVICE_ERROR, 1035, 10)},
    {"SizeZero", 0x8001, 0, 10, 1035, Gives(EFI_DEVICE_ERROR, 1035, 10),
     Gives(EFI_DEVICE_ERROR, 1035, 10)},
    {"AllZeroHeader", 0x0000, 0, 10, 1035, Gives(EFI_DEVICE_ERROR, 1035, 10),
     Gives(EFI_DEVICE_ERROR, 1035, 10)},
    {"UnknownTag", 0x8003, 30, 30, 1035, Gives(EFI_DEVICE_ERROR, 1035, 10),
     Gives(EFI_DEVICE_ERROR, 1035, 10)},
    {"AllOnesTag", 0xFFFF, 30, 30, 1035, Gives(EFI_DEVICE_ERROR, 1035, 10),
     Gives(EFI_DEVICE_ERROR, 1035, 10)},
    {"Tpm12TagBelowHeader", 0x00C4, 6, 10, 1035, Gives(EFI_UNSUPPORTED, 1035, 10),
     Gives(EFI_UNSUPPORTED, 1035, 10)},
    {"Tpm12Tag", 0x00C4, 30, 30, 1035, Gives(EFI_UNSUPPORTED, 1035, 10),
     Gives(EFI_UNSUPPORTED, 1035, 10)},
    // TPM 2.0 answers within the capacity are read whole.
    {"ExactlyHeader", 0x8001, 10, 10, 1035, Gives(EFI_SUCCESS, 10, 10), Gives(EFI_SUCCESS, 10, 10)},
    {"WithSessions", 0x8002, 19, 19, 1035, Gives(EFI_SUCCESS, 19, 19), Gives(EFI_SUCCESS, 19, 19)},
    {"LongerThanOneBurst", 0x8001, 300, 300, 1035, Gives(EFI_SUCCESS, 300, 300),
     NotApplicable("CRB has no burstCount: the response is read from the data buffer in one run")},
    {"FillsTheCapacity", 0x8001, 40, 40, 40, Gives(EFI_SUCCESS, 40, 40),
     Gives(EFI_SUCCESS, 40, 40)},
    // Above the capacity: refused after the header, the capacity left as it was.
    {"OneAboveTheCapacity", 0x8001, 41, 41, 40, Gives(EFI_BUFFER_TOO_SMALL, 40, 10),
     Gives(EFI_BUFFER_TOO_SMALL, 40, 10)},
    {"LargerThanTheCapacity", 0x8001, 4096, 4096, 1035, Gives(EFI_BUFFER_TOO_SMALL, 1035, 10),
     Gives(EFI_BUFFER_TOO_SMALL, 1035, 10)},
    // Capacities beyond CRB's 3968-byte data buffer: a CRB response can fill the buffer but never
    // exceed it, while the FIFO, which has no such buffer, is bound by the capacity alone.
    {"FillsTheDataBuffer", 0x8001, 3968, 3968, 8192, Gives(EFI_SUCCESS, 3968, 3968),
     Gives(EFI_SUCCESS, 3968, 3968)},
    {"BeyondTheDataBuffer", 0x8001, 3969, 3969, 8192, Gives(EFI_SUCCESS, 3969, 3969),
     Gives(EFI_BUFFER_TOO_SMALL, 8192, 10)},
    {"FarBeyondTheDataBuffer", 0x8001, 60000, 4096, 65536,
     NotApplicable("the FIFO takes the size field within the capacity, and a response that stops "
                   "short of it is a burstCount stuck at zero (FifoExchangeTest)"),
     Gives(EFI_BUFFER_TOO_SMALL, 65536, 10)},
};

// Test names in ctest's listing: the interface and the row.
void PrintTo(Interface interface, std::ostream* os) {
  *os << (interface == Interface::Fifo ? "FIFO" : "CRB");
}

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class AnswerCaseTest : public ExchangeTest,
                       public ::testing::WithParamInterface<std::tuple<Interface, AnswerCase>> {
protected:
  // The interface's device, selected, with locality 0 taken and the trace started after it.
  void Install(Interface interface) {
    if (interface == Interface::Fifo) {
      InstallFifo();
    } else {
      InstallCrb();
    }
    machine.StartTrace();
  }

  static ExecuteCommand Execute(Interface interface) {
    return interface == Interface::Fifo ? FifoExecuteCommand : CrbExecuteCommand;
  }

  size_t DataReads(Interface interface) const {
    return interface == Interface::Fifo ? CountAccesses(machine, TPM_DATA_FIFO, Direction::Read)
                                        : CrbBufferReads();
  }

  // The exchange's last access sends the TPM back: commandReady on the FIFO, goIdle on CRB.
  static void ExpectClosed(Interface interface, const sim::Access& last) {
    EXPECT_EQ(last.direction, Direction::Write);
    if (interface == Interface::Fifo) {
      EXPECT_EQ(last.address, TPM_STS);
      EXPECT_EQ(last.value, 0x40u);
    } else {
      EXPECT_EQ(last.address, TPM_CRB_CTRL_REQ);
      EXPECT_EQ(last.value, 2u);
    }
  }
};

std::string CaseName(const std::tuple<Interface, AnswerCase>& param) {
  const auto& [interface, c] = param;
  return std::string(interface == Interface::Fifo ? "Fifo_" : "Crb_") + c.name;
}

TEST_P(AnswerCaseTest, ResponseSizeAndTagDecideHowMuchIsRead) {
  const auto& [interface, c] = GetParam();
  const Outcome& expected = interface == Interface::Fifo ? c.fifo : c.crb;
  if (expected.not_applicable != nullptr) {
    GTEST_SKIP() << expected.not_applicable;
  }
  Install(interface);
  const auto answer = MakeResponse(c.tag, c.size_field, 0, c.length);
  engine->Queue(answer);

  EXPECT_EQ(Exchange(Execute(interface), MakeCommand(10), c.capacity), expected.status);
  EXPECT_EQ(responseSize, expected.size_out);
  EXPECT_EQ(DataReads(interface), expected.data_reads);
  EXPECT_TRUE(std::equal(answer.begin(), answer.begin() + expected.data_reads, response.begin()));
  EXPECT_TRUE(CanaryIntact(c.capacity));
  EXPECT_TRUE(StaysInsideTheWindow());
  EXPECT_TRUE(machine.Faults().empty());
  const auto trace = WindowTrace(machine);
  ASSERT_FALSE(trace.empty());
  ExpectClosed(interface, trace.back());
}

INSTANTIATE_TEST_SUITE_P(Answers, AnswerCaseTest,
                         ::testing::Combine(::testing::Values(Interface::Fifo, Interface::Crb),
                                            ::testing::ValuesIn(kAnswerCases)),
                         [](const auto& info) { return CaseName(info.param); });

} // namespace
