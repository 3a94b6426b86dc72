// The log the ROM writes into the TPM2 table's log area: the bytes mbsim's export makes of the
// same HOBs, the rest of the area zero, and a log longer than the area allows refused.

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "foundation/hob_builder.h"
#include "pi/guids.h"
#include "pi/tcg_event.h"
#include "pi/tpm_algorithms.h"
#include "platforms/qemu/handoff/event_log_area.h"
#include "sim/eventlog/hob_records.h"
#include "sim/eventlog/log_writer.h"
#include "tests/platforms/qemu/handoff_message.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first whatever the host's byte order, as the event log format stores its
// integers.
void Put32(Bytes& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
}

// A TCG_PCR_EVENT2 with a digest of each algorithm, its bytes a pattern of the algorithm.
Bytes Record(uint32_t pcr, uint32_t type, const std::vector<pi::TPM_ALG_ID>& algorithms,
             const std::string& event) {
  Bytes record;
  Put32(record, pcr);
  Put32(record, type);
  Put32(record, static_cast<uint32_t>(algorithms.size()));
  // Each digest is its algorithm's 16-bit id, low byte first, followed by the digest with no
  // length field. A reader therefore has to know the algorithm to find where the next digest
  // starts.
  for (pi::TPM_ALG_ID id : algorithms) {
    record.push_back(static_cast<uint8_t>(id));
    record.push_back(static_cast<uint8_t>(id >> 8));
    const pi::HashAlgorithm* algorithm = pi::FindAlgorithmById(id);
    // An id the table lacks still gets 32 bytes, so that a record with an unknown algorithm can be
    // built for the refusal test.
    const uint32_t size = algorithm != nullptr ? algorithm->DigestSize : 32;
    for (uint32_t i = 0; i < size; ++i) {
      record.push_back(static_cast<uint8_t>(id + i));
    }
  }
  Put32(record, static_cast<uint32_t>(event.size()));
  record.insert(record.end(), event.begin(), event.end());
  return record;
}

// A HOB list as the ROM's foundation builds it (lengths rounded up to 8 unless the options say
// otherwise), with GUID HOBs.
class HobList {
public:
  // The builder works inside memory_, which must be declared before builder_ so that it exists
  // when its address is passed on.
  explicit HobList(foundation::HobOptions options = {})
      : memory_(0x10000),
        builder_(memory_.data(), 0x10000, pi::BOOT_WITH_FULL_CONFIGURATION, options) {}

  // The data follows 24 bytes of header: 8 of the generic HOB header and 16 of the GUID. The
  // length field has 16 bits, so data must stay under 64 KiB less that header. Event records are
  // also kept as given, without the padding the builder may add, as input for MbsimExport.
  void Add(const pi::Guid& name, const Bytes& data) {
    void* hob = nullptr;
    ASSERT_FALSE(pi::IsError(builder_.Create(pi::EFI_HOB_TYPE_GUID_EXTENSION,
                                             static_cast<uint16_t>(24 + data.size()), &hob)));
    auto* bytes = static_cast<uint8_t*>(hob);
    std::memcpy(bytes + 8, &name, sizeof(name));
    std::memcpy(bytes + 24, data.data(), data.size());
    if (name == pi::guids::EventLogAgileHob) {
      records_.push_back(data);
    }
  }

  // Inside the class this method hides the vector alias of the same name, hence ::Bytes below.
  const void* Bytes() const { return builder_.Phit(); }
  uint32_t Length() const { return builder_.Length(); }

  // What mbsim hobs --eventlog makes of these HOBs.
  ::Bytes MbsimExport(pi::BankMask banks) const {
    // The spans only view records_ and keep the order in which the HOBs were added, which is the
    // order of events in the log.
    std::vector<std::span<const uint8_t>> spans(records_.begin(), records_.end());
    return eventlog::ExportCryptoAgileLog(banks, eventlog::ParseAgileRecords(spans));
  }

private:
  std::vector<uint8_t> memory_;
  foundation::HobBuilder builder_;
  std::vector<::Bytes> records_;
};

struct Written {
  Bytes area;
  uint32_t logSize = 0;
  std::string refusal;
};

Written Write(const HobList& hobs, pi::BankMask banks, uint32_t areaSize) {
  Written written;
  // Filled with 0xEE so that a byte the writer leaves alone cannot pass for one it set to zero.
  written.area.assign(areaSize, 0xEE);
  written.refusal = qemu_test::RefusalLine(qemu::WriteEventLogArea(
      hobs.Bytes(), hobs.Length(), banks, written.area.data(), areaSize, written.logSize));
  return written;
}

const std::vector<pi::TPM_ALG_ID> kSha1Sha256 = {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256};

HobList ThreeRecords() {
  HobList hobs;
  // The length 17 is given because the event holds a NUL: 15 letters, the NUL and the locality
  // byte 3. Without it the string would end at the NUL.
  hobs.Add(pi::guids::EventLogAgileHob,
           Record(0, pi::EV_NO_ACTION, kSha1Sha256, std::string("StartupLocality\0\3", 17)));
  hobs.Add(pi::guids::TpmFailureHob, Bytes(5, 0x77)); // another GUID HOB, not a record
  hobs.Add(pi::guids::EventLogAgileHob, Record(0, pi::EV_S_CRTM_VERSION, kSha1Sha256, "v1"));
  Bytes padded = Record(7, pi::EV_SEPARATOR, kSha1Sha256, std::string(4, '\0'));
  // The 13 extra bytes must not reach the log: a record ends where its own event size says, not
  // where its HOB ends.
  padded.resize(padded.size() + 13, 0x99); // a HOB longer than its record
  hobs.Add(pi::guids::EventLogAgileHob, padded);
  return hobs;
}

TEST(EventLogArea, HoldsTheBytesMbsimExportsOfTheSameHobs) {
  const HobList hobs = ThreeRecords();
  const Bytes expected = hobs.MbsimExport(pi::BankSha1 | pi::BankSha256);
  const Written written = Write(hobs, pi::BankSha1 | pi::BankSha256, 0x10000);
  ASSERT_EQ(written.refusal, "");
  ASSERT_EQ(written.logSize, expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), written.area.begin()));
  EXPECT_TRUE(std::all_of(written.area.begin() + written.logSize, written.area.end(),
                          [](uint8_t b) { return b == 0; }))
      << "the rest of the area is zero";
}

// An empty record list is valid input and still gives a log that declares its banks.
TEST(EventLogArea, IsTheSpecIdEventAloneWithoutRecords) {
  HobList hobs;
  const Written written = Write(hobs, pi::BankSha256, 0x100);
  ASSERT_EQ(written.refusal, "");
  EXPECT_EQ(Bytes(written.area.begin(), written.area.begin() + written.logSize),
            hobs.MbsimExport(pi::BankSha256));
}

TEST(EventLogArea, FillsTheAreaUpToItsEndMarkerAndNoFurther) {
  const HobList hobs = ThreeRecords();
  const uint32_t logSize =
      static_cast<uint32_t>(hobs.MbsimExport(pi::BankSha1 | pi::BankSha256).size());
  // The smallest area that works: the log plus the 12 zero bytes of its end marker.
  const Written fits = Write(hobs, pi::BankSha1 | pi::BankSha256, logSize + 12);
  EXPECT_EQ(fits.refusal, "");
  EXPECT_EQ(fits.logSize, logSize);
  EXPECT_EQ(Bytes(fits.area.end() - 12, fits.area.end()), Bytes(12, 0));

  const Written tooLong = Write(hobs, pi::BankSha1 | pi::BankSha256, logSize + 11);
  EXPECT_EQ(
      tooLong.refusal,
      "qemurom: error event log: longer than the TPM2 table's log area allows, LAML - 12 "
      "= 0x" +
          [&] {
            char hex[16];
            // With LAML = logSize + 11 the limit LAML - 12 is logSize - 1, one byte less than the
            // log needs.
            std::snprintf(hex, sizeof(hex), "%x", logSize - 1);
            return std::string(hex);
          }() +
          "\n");
  // Below 12 bytes, LAML - 12 would be negative, so this size has a refusal of its own.
  EXPECT_EQ(Write(hobs, pi::BankSha1, 11).refusal,
            "qemurom: error event log: the log area is shorter than its end marker, bytes: "
            "0xb\n");
}

TEST(EventLogArea, RefusesRecordsItCannotHandOn) {
  struct Case {
    Bytes record;
    const char* line;
  };
  Bytes truncated = Record(0, pi::EV_POST_CODE, kSha1Sha256, "post");
  // The event size still says 4 while only 3 bytes of "post" are left.
  truncated.resize(truncated.size() - 1);
  // The other faults: 0x0099 has no known digest size, 11 bytes are one short of the PCR, type and
  // digest count, and SHA-384 is a known algorithm but not among the two banks passed to Write.
  const Case cases[] = {
      {Record(0, pi::EV_POST_CODE, {pi::TPM_ALG_SHA1, 0x0099}, "x"),
       "qemurom: error EventLogAgileHob 1: digest of an unknown algorithm\n"},
      {truncated, "qemurom: error EventLogAgileHob 1: event data reaches past its HOB\n"},
      {Bytes(11, 0), "qemurom: error EventLogAgileHob 1: record header reaches past its HOB\n"},
      {Record(0, pi::EV_POST_CODE, {pi::TPM_ALG_SHA384}, "x"),
       "qemurom: error EventLogAgileHob 1: event carries a digest of a bank the Spec ID event "
       "does not declare\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Rounding would add padding that hides the short records: 24 + 11 = 35 bytes would become 40,
    // enough for a whole record header.
    HobList hobs({.RoundLengths = false});
    // A good record comes first, so the bad one is number 1, counted from 0, and the message must
    // point past the first.
    hobs.Add(pi::guids::EventLogAgileHob, Record(0, pi::EV_POST_CODE, kSha1Sha256, "ok"));
    hobs.Add(pi::guids::EventLogAgileHob, c.record);
    EXPECT_EQ(Write(hobs, pi::BankSha1 | pi::BankSha256, 0x1000).refusal, c.line);
  }
}

} // namespace
