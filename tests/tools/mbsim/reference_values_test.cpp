// Reference values from a log, their file form, and the comparison that names the event behind a
// PCR that differs. The logs are synthetic boots whose digests the tests compute with OpenSSL.
#include "tools/mbsim/reference/reference_values.h"

#include <gtest/gtest.h>

#include "sim/eventlog/log_reader.h"
#include "sim/eventlog/log_writer.h"
#include "tests/sim/eventlog/synthetic_events.h"
#include "tools/mbsim/error/error.h"
#include "tools/mbsim/reference/reference_json.h"

namespace {

using eventlog::Event;
using eventlog_test::kSha1AndSha256;
using mbsim::ReferenceBank;

constexpr uint16_t kSha1 = 0x0004;
constexpr uint16_t kSha256 = 0x000B;

// Passes the events through the log writer and reader, so the banks come from an encoded log. They
// follow the order of kSha1AndSha256, which lets the tests use index 0 for sha1 and index 1 for
// sha256.
std::vector<ReferenceBank> BanksOf(const std::vector<Event>& events) {
  const eventlog::Bytes log = eventlog::ExportCryptoAgileLog(kSha1AndSha256, events);
  return mbsim::ReferenceBanksOfLog(eventlog::ReadCryptoAgileLog(log, "test log"));
}

// A boot with another module's measurement into PCR 8, which no reference holds.
std::vector<Event> BootWithPcr8() {
  std::vector<Event> events = eventlog_test::SampleBoot(0, kSha1AndSha256);
  // Placed at index 2, it becomes event 3 of the log and pushes every later event up by one
  // number.
  events.insert(events.begin() + 2, eventlog_test::MeasuredEvent(
                                        8, 0x0D, {'k', 'e', 'r', 'n', 'e', 'l'}, kSha1AndSha256));
  return events;
}

TEST(ReferenceValues, HoldPcrs0To7OfEveryBankAndTheEventsThatExtendThem) {
  const std::vector<Event> events = BootWithPcr8();
  const std::vector<ReferenceBank> banks = BanksOf(events);
  ASSERT_EQ(banks.size(), 2u);
  EXPECT_EQ(banks[0].algorithm, kSha1);
  EXPECT_EQ(banks[1].algorithm, kSha256);
  for (const ReferenceBank& bank : banks) {
    EXPECT_EQ(bank.pcrs.size(), 8u);
    // Events count from 1 in the log, so a bank's list without event 3 runs 1, 2, 4 and on: index
    // 2 holds number 4, which is events[3].
    ASSERT_EQ(bank.events.size(), events.size() - 1) << "the PCR 8 event is left out";
    EXPECT_EQ(bank.events[2].number, 4u) << "events keep their number in the log";
    EXPECT_EQ(bank.events[2].type, events[3].type);
  }
  // PCR 7: the separator alone, H(0 || H(separator)), as a TPM extends it.
  const eventlog::Bytes separator = events.back().digests[1].digest;
  // digests[1] is the sha256 digest, and the 32 zero bytes are the value PCR 7 has before its
  // first extend.
  EXPECT_EQ(
      banks[1].pcrs.at(7),
      eventlog_test::Digest(kSha256, eventlog_test::Concat(eventlog::Bytes(32, 0), separator)));
}

// Two boots that differ in startup locality must part in PCR 0 and agree in PCR 1, because the
// locality goes into PCR 0's starting value and not into PCR 1's.
TEST(ReferenceValues, TheStartupLocalitySetsPcr0sStart) {
  const auto locality0 = BanksOf(eventlog_test::SampleBoot(0, kSha1AndSha256));
  const auto locality3 = BanksOf(eventlog_test::SampleBoot(3, kSha1AndSha256));
  EXPECT_NE(locality0[1].pcrs.at(0), locality3[1].pcrs.at(0));
  EXPECT_EQ(locality0[1].pcrs.at(1), locality3[1].pcrs.at(1));
  // The reference goes first and the log second; swapped, a mismatch's event and expected_event
  // would trade places.
  const auto mismatches = mbsim::CompareWithReference(locality0, locality3);
  ASSERT_EQ(mismatches.size(), 2u) << "PCR 0 in both banks";
  ASSERT_TRUE(mismatches[0].event && mismatches[0].expected_event);
  EXPECT_EQ(mismatches[0].event->number, 1u) << "the StartupLocality event, by its data";
}

TEST(ReferenceValues, AMismatchNamesTheFirstEventOfThePcrThatDiffers) {
  const std::vector<Event> genuine = eventlog_test::SampleBoot(0, kSha1AndSha256);
  struct Change {
    const char* name;
    std::vector<Event> events;
    const char* description; // of the sha1 bank's PCR 0
  };
  std::vector<Event> other_digest = genuine;
  other_digest[1] = eventlog_test::MeasuredEvent(0, other_digest[1].type, {'x'}, kSha1AndSha256);
  // The new event lands at index 3, just before PCR 0's separator, and takes number 4 from it. The
  // comparison therefore sets EV_POST_CODE against the reference's separator, both called event 4.
  std::vector<Event> inserted = genuine;
  inserted.insert(inserted.begin() + 3,
                  eventlog_test::MeasuredEvent(0, 0x01, {'p', 'o', 's', 't'}, kSha1AndSha256));
  // The sample boot has 11 events, so the added one is number 12, and the reference has no PCR 0
  // event left to set against it.
  std::vector<Event> appended = genuine;
  appended.push_back(eventlog_test::MeasuredEvent(0, 0x01, {'p', 'o', 's', 't'}, kSha1AndSha256));
  std::vector<Event> removed = genuine;
  removed.erase(removed.begin() + 3); // PCR 0's separator, its last event
  const Change changes[] = {
      {"another digest", other_digest, ": event 2 EV_S_CRTM_VERSION has digest "},
      {"an event inserted", inserted,
       ": event 4 EV_POST_CODE has digest 9b466094.., the reference's event 4 EV_SEPARATOR has "},
      {"an event appended", appended, ": event 12 EV_POST_CODE is not in the reference"},
      {"an event removed", removed, ": the reference's event 4 EV_SEPARATOR is not in the log"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const auto mismatches = mbsim::CompareWithReference(BanksOf(genuine), BanksOf(change.events));
    // Inserting or removing an event renumbers the events of other PCRs that follow it, yet their
    // values stay the same, so they must not be reported.
    ASSERT_EQ(mismatches.size(), 2u) << "PCR 0 in both banks, nothing else";
    EXPECT_EQ(mismatches[0].pcr, 0u);
    const std::string text = mbsim::DescribeMismatch(mismatches[0]);
    EXPECT_EQ(text.rfind("PCR 0 (sha1) is ", 0), 0u) << text;
    EXPECT_NE(text.find(change.description), std::string::npos) << text;
  }
}

TEST(ReferenceValues, ABankTheLogLacksMismatchesEveryPcr) {
  const std::vector<Event> events = eventlog_test::SampleBoot(0, kSha1AndSha256);
  std::vector<ReferenceBank> sha1_only = BanksOf(events);
  // Drops the sha256 bank, the last one. The sha1 bank still agrees, so the 8 mismatches are PCRs
  // 0 to 7 of sha256.
  sha1_only.pop_back();
  const auto mismatches = mbsim::CompareWithReference(BanksOf(events), sha1_only);
  ASSERT_EQ(mismatches.size(), 8u);
  EXPECT_EQ(mismatches[0].algorithm, kSha256);
  EXPECT_NE(mbsim::DescribeMismatch(mismatches[0]).find("is not in the log"), std::string::npos);
}

// The banks come from a log because the reader checks the PCR values against the events and
// refuses those that disagree. The PCR 8 event leaves a gap in the event numbers, which the file
// must keep.
mbsim::ReferenceValues SampleReference() {
  mbsim::ReferenceValues reference;
  reference.rom = "qemu_rom.bin";
  reference.rom_sha256 = eventlog::Bytes(32, 0x29);
  reference.scenario = "scenarios/qemu/default.json";
  reference.banks = BanksOf(BootWithPcr8());
  return reference;
}

TEST(ReferenceFile, ReadsBackWhatItWrites) {
  const mbsim::ReferenceValues reference = SampleReference();
  EXPECT_EQ(mbsim::ReferenceFromJsonText(mbsim::ReferenceToJson(reference).dump()), reference);
}

TEST(ReferenceFile, RefusesEachUnusableValueByItsPointer) {
  struct Wrong {
    const char* name;
    const char* pointer;  // the JSON pointer of the value changed
    nlohmann::json value; // null: the first bank
    const char* where;    // the refusal's place and problem
  };
  // Sizes are in hex digits: 40 make a 20-byte sha1 value and 64 a 32-byte sha256 value. The zero
  // digest for event 2 and the ones for PCR 5 have the right size, so they pass the length check
  // and only replaying the events catches them.
  const Wrong cases[] = {
      {"another format", "/format", "measured-boot reference values 2", "/format: is not"},
      {"no ROM digest", "/rom/sha256", "29", "/rom/sha256: is 1 bytes, not 32"},
      {"a bank of no algorithm", "/banks/1/algorithm", "md5", "/banks/1/algorithm: names no hash"},
      {"the same bank twice", "/banks/1", nullptr, "/banks/1: repeats the bank sha1"},
      {"a PCR value of odd length", "/banks/0/pcrs/3", "abc", "/banks/0/pcrs/3: is not a string"},
      {"a PCR value of another bank", "/banks/0/pcrs/3", std::string(64, '0'),
       "/banks/0/pcrs/3: is 32 bytes, not 20"},
      {"a PCR beyond 7", "/banks/0/pcrs/8", std::string(40, '0'), "/banks/0/pcrs: holds other"},
      {"an event in PCR 8", "/banks/0/events/0/pcr", 8, "/banks/0/events/0/pcr: is not a whole"},
      {"an event digest of another size", "/banks/0/events/1/digest", "00",
       "/banks/0/events/1/digest: is not a digest of the bank's"},
      {"an event with another digest", "/banks/0/events/1/digest", std::string(40, '0'),
       "/banks/0: its events give PCR 0 the value "},
      {"a PCR its events do not give", "/banks/1/pcrs/5", std::string(64, '1'),
       ", not its 11111111.."},
      {"no banks", "/banks", nlohmann::json::array(), "/banks: is not an array of at least one"},
  };
  const nlohmann::json good =
      nlohmann::json::parse(mbsim::ReferenceToJson(SampleReference()).dump());
  for (const Wrong& wrong : cases) {
    SCOPED_TRACE(wrong.name);
    // A fresh copy for each case keeps earlier changes out. Assigning through a JSON pointer also
    // creates a missing key, as for PCR 8.
    nlohmann::json changed = good;
    // A null value stands for a copy of the first bank.
    changed[nlohmann::json::json_pointer(wrong.pointer)] =
        wrong.value.is_null() ? good["banks"][0] : wrong.value;
    try {
      mbsim::ReferenceFromJsonText(changed.dump());
      ADD_FAILURE() << "the file was read";
    } catch (const mbsim::Error& error) {
      EXPECT_NE(std::string(error.what()).find(wrong.where), std::string::npos) << error.what();
    }
  }
  // Text cut off in the middle must surface as mbsim::Error too, not as the JSON library's own
  // parse exception.
  EXPECT_THROW(mbsim::ReferenceFromJsonText("{\"format\": "), mbsim::Error);
}

} // namespace
