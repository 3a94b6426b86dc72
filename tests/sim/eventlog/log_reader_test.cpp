// Reading crypto-agile logs: round trips of exported logs, digest sizes from the Spec ID event,
// and errors naming the input, the offset and the problem.
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/eventlog/eventlog_error.h"
#include "sim/eventlog/log_reader.h"
#include "sim/eventlog/log_writer.h"
#include "sim/eventlog/record_format.h"
#include "tests/sim/eventlog/synthetic_events.h"
#include "tests/sim/eventlog/test_files.h"

namespace {

using eventlog::Bytes;
using eventlog::EventLogError;
using eventlog_test::LittleEndian;

class RoundTrip : public testing::TestWithParam<uint32_t> {};

// The exporter and the reader could share a mistake and still agree here; the byte layout itself
// is pinned by the log_writer tests.
TEST_P(RoundTrip, ReadsBackWhatWasExported) {
  const uint32_t mask = GetParam();
  const std::vector<eventlog::Event> events = eventlog_test::SampleBoot(0, mask);
  const eventlog::CryptoAgileLog log =
      eventlog::ReadCryptoAgileLog(eventlog::ExportCryptoAgileLog(mask, events), "log");
  EXPECT_EQ(log.header, eventlog::BuildSpecIdHeader(mask));
  EXPECT_EQ(log.spec_id.algorithms, eventlog::AlgorithmsOfBankMask(mask));
  // The value 1 is the Spec ID event's code for 32-bit, not a size in bytes.
  EXPECT_EQ(log.spec_id.uintn_size, 1);
  EXPECT_EQ(log.events, events);
}

// The masks cover one, two, four and five banks, so the number of digests per event and the header
// length both vary.
INSTANTIATE_TEST_SUITE_P(Masks, RoundTrip, testing::Values(0x01, 0x03, 0x0F, 0x1F));

// A log whose Spec ID event declares the given algorithms, followed by the given events.
Bytes LogWith(const std::vector<eventlog::AlgorithmSize>& algorithms,
              const std::vector<eventlog::Event>& events) {
  // The Spec ID event is built by hand because ExportCryptoAgileLog takes a bank mask and so
  // cannot declare an arbitrary algorithm. The three vendor bytes move the first event, which a
  // reader that ignores vendorInfoSize would miss.
  eventlog::SpecIdEvent spec_id;
  spec_id.algorithms = algorithms;
  spec_id.vendor_info = {1, 2, 3};
  Bytes log;
  eventlog::AppendSha1Event(log,
                            {0, pi::EV_NO_ACTION, {}, eventlog_test::EncodeSpecIdEvent(spec_id)});
  for (const eventlog::Event& event : events) {
    eventlog::AppendEvent2(log, event);
  }
  return log;
}

TEST(CryptoAgileReader, SizesUnknownAlgorithmsFromTheSpecIdEvent) {
  // The unknown algorithm comes first on purpose: the SHA-256 digest after it can be found only by
  // skipping the 48 bytes that the Spec ID event declares for 0x0027.
  const eventlog::Event event{
      5, 0x0D, {{0x0027, Bytes(48, 0x27)}, {pi::TPM_ALG_SHA256, Bytes(32, 0x0B)}}, {'x'}};
  const eventlog::CryptoAgileLog log = eventlog::ReadCryptoAgileLog(
      LogWith({{0x0027, 48}, {pi::TPM_ALG_SHA256, 32}}, {event}), "log");
  EXPECT_EQ(log.spec_id.vendor_info, (Bytes{1, 2, 3}));
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0], event);
}

struct MalformedLog {
  const char* name;
  // A function rather than the bytes, so that each log is built when its test runs.
  std::function<Bytes()> log;
  // Where the reader must report the problem, counted from the start of the file. This can be the
  // start of the enclosing entry or event instead of the damaged byte.
  size_t offset;
  const char* problem;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MalformedLog. It makes failures show the case name instead of raw bytes.
void PrintTo(const MalformedLog& c, std::ostream* out) {
  *out << c.name;
}

class MalformedCryptoAgileLog : public testing::TestWithParam<MalformedLog> {};

TEST_P(MalformedCryptoAgileLog, IsAnErrorNamingFileOffsetAndProblem) {
  eventlog_test::ScratchDirectory directory;
  const std::filesystem::path path = directory.Write("bad.log", GetParam().log());
  try {
    eventlog::ReadCryptoAgileLogFile(path);
    // FAIL records the failure and returns from the test without throwing, so the handler below
    // sees only errors from the reader.
    FAIL() << "no error";
  } catch (const EventLogError& error) {
    EXPECT_EQ(error.context(), path.string());
    EXPECT_EQ(error.offset(), GetParam().offset);
    EXPECT_THAT(error.problem(), testing::HasSubstr(GetParam().problem));
    EXPECT_THAT(error.what(), testing::HasSubstr(path.string()));
  }
}

const eventlog::Event kSeparator = eventlog_test::SeparatorEvent(0, 0x03);
// Must stay below kSeparator: globals in one source file are initialized in the order of their
// definitions, and this one copies it.
const Bytes kGoodLog = eventlog::ExportCryptoAgileLog(0x03, std::vector{kSeparator, kSeparator});
// The second event starts after the 69-byte header and one 76-byte event.
constexpr size_t kSecondEvent = 69 + 76;

// Takes the log by value, so kGoodLog stays intact for the other cases. It overwrites without
// growing the log, so the patch must fit between the offset and the end.
Bytes Patched(Bytes bytes, size_t offset, const Bytes& patch) {
  std::copy(patch.begin(), patch.end(), bytes.begin() + static_cast<ptrdiff_t>(offset));
  return bytes;
}

// Offsets in kGoodLog: event type 4, EventSize 28, signature 32, algorithm count 56, SHA-1 entry
// 60, SHA-256 entry 64 with its size at 66. A count of 3 needs 12 bytes of entries where only 9
// remain. Within an event, the digest count is at 8, the first algorithm id at 12 and the data at
// 72. The case names become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedCryptoAgileLog,
    testing::Values(
        MalformedLog{"Empty", [] { return Bytes{}; }, 0, "empty"},
        MalformedLog{"CutInHeader", [] { return Bytes(kGoodLog.begin(), kGoodLog.begin() + 30); },
                     28, "EventSize"},
        MalformedLog{"Sha1FormatSignature", [] { return Patched(kGoodLog, 32 + 14, {'0'}); }, 32,
                     "\"Spec ID Event00\" is not \"Spec ID Event03\""},
        MalformedLog{"FirstEventNotNoAction", [] { return Patched(kGoodLog, 4, {4}); }, 0,
                     "is not the Spec ID event"},
        MalformedLog{"AlgorithmCountAboveEvent",
                     [] { return Patched(kGoodLog, 56, LittleEndian(3, 4)); }, 56,
                     "numberOfAlgorithms 3 exceeds"},
        MalformedLog{"KnownAlgorithmWrongSize",
                     [] { return Patched(kGoodLog, 66, LittleEndian(48, 2)); }, 64,
                     "sha256 is declared with digest size 48, not 32"},
        MalformedLog{"AlgorithmTwice",
                     [] {
                       // Turns the SHA-256 entry into a second SHA-1 entry of the correct size, so
                       // only the repetition is wrong.
                       return Patched(kGoodLog, 64, {0x04, 0, 20, 0});
                     },
                     64, "sha1 is declared twice"},
        MalformedLog{"UndeclaredAlgorithm",
                     [] {
                       // SHA-384 is a known algorithm, but this log's Spec ID event does not
                       // declare it. The second event starts at 69 + 76 = 145, which is the 0x91
                       // in the message.
                       return Patched(kGoodLog, kSecondEvent + 12,
                                      LittleEndian(pi::TPM_ALG_SHA384, 2));
                     },
                     kSecondEvent + 12, "event 2 (at 0x91): digest 0 has algorithm 0x000c"},
        MalformedLog{"DigestCountAboveLog",
                     [] {
                       // Little-endian 0x7FFFFFFF. The count has to be checked against the bytes
                       // left in the log before it is used to read or reserve digests.
                       return Patched(kGoodLog, kSecondEvent + 8, {0xFF, 0xFF, 0xFF, 0x7F});
                     },
                     kSecondEvent + 8, "digest count 2147483647 exceeds"},
        MalformedLog{"TruncatedLastEvent",
                     [] { return Bytes(kGoodLog.begin(), kGoodLog.end() - 2); }, kSecondEvent + 72,
                     "event 2 (at 0x91): truncated: event data needs 4 bytes"},
        MalformedLog{"TrailingBytes",
                     [] {
                       // Three bytes cannot hold even the 4-byte PCR index, so they are reported
                       // as a broken third event and not ignored as padding.
                       return eventlog_test::Concat(kGoodLog, {0, 0, 0});
                     },
                     kGoodLog.size(), "event 3 (at 0x"}),
    [](const testing::TestParamInfo<MalformedLog>& info) { return info.param.name; });

TEST(CryptoAgileReader, MissingFileIsAnErrorNamingIt) {
  eventlog_test::ScratchDirectory directory;
  const std::filesystem::path path = directory.Path("absent.log");
  try {
    eventlog::ReadCryptoAgileLogFile(path);
    FAIL() << "no error";
  } catch (const EventLogError& error) {
    EXPECT_EQ(error.context(), path.string());
    EXPECT_THAT(error.problem(), testing::HasSubstr("cannot open"));
  }
}

} // namespace
