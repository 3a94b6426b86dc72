// The JSON forms every mbsim report shares.
#include <gtest/gtest.h>

#include "sim/eventlog/log_json.h"

namespace {

TEST(ReplayJson, NamesBankPcrAndBothValues) {
  // Algorithm 0x0027 has no name here, so its bank is printed as a four-digit hex id. An empty PCR
  // value becomes an empty string, not null or a missing key.
  const eventlog::ReplayVerdict verdict{
      false,
      {{pi::TPM_ALG_SHA256, 7, {0xAB, 0xCD}, {0x01, 0x02}}, {0x0027, 0, {}, {0xFF}}},
      {},
      {},
      {}};
  EXPECT_EQ(eventlog::VerdictToJson(verdict), nlohmann::json::parse(R"({
    "matches": false,
    "mismatches": [
      {"bank": "sha256", "pcr": 7, "expected": "abcd", "actual": "0102"},
      {"bank": "alg_0x0027", "pcr": 0, "expected": "", "actual": "ff"}
    ]})"));
  // A default verdict is a match. The mismatches key stays even when its list is empty, while the
  // keys of the other empty lists are left out.
  EXPECT_EQ(eventlog::VerdictToJson({}), nlohmann::json::parse(R"({"matches": true,
    "mismatches": []})"));
}

TEST(ReplayJson, AMalformedLogListsWhy) {
  const eventlog::ReplayVerdict verdict{false, {}, {"event 3: StartupLocality ..."}, {}, {}};
  EXPECT_EQ(eventlog::VerdictToJson(verdict), nlohmann::json::parse(R"({"matches": false,
    "mismatches": [], "malformed": ["event 3: StartupLocality ..."]})"));
}

TEST(ReplayJson, NamesTheBanksOnlyOneSideHas) {
  eventlog::ReplayVerdict verdict;
  verdict.matches = false;
  // The first PCR list becomes nonzero_pcrs and the second zero_pcrs, so swapping them would
  // invert the report.
  verdict.unlogged_banks = {{pi::TPM_ALG_SHA256, {0, 2}, {1, 3}}};
  verdict.unallocated_banks = {pi::TPM_ALG_SHA384};
  EXPECT_EQ(eventlog::VerdictToJson(verdict), nlohmann::json::parse(R"({"matches": false,
    "mismatches": [],
    "unlogged_banks": [{"bank": "sha256", "nonzero_pcrs": [0, 2], "zero_pcrs": [1, 3]}],
    "unallocated_banks": ["sha384"]})"));
}

TEST(EventJson, HasTheReportKeys) {
  // The type appears both as a name and as an unsigned decimal: 0x80000008 is 2147483656, which
  // would turn negative in a signed 32-bit value.
  const eventlog::Event event{4, 0x80000008, {{pi::TPM_ALG_SHA1, {0x0F}}}, {0x10, 0x00}};
  EXPECT_EQ(eventlog::EventToJson(event), nlohmann::json::parse(R"({
    "pcr": 4, "type": "EV_EFI_PLATFORM_FIRMWARE_BLOB", "type_value": 2147483656,
    "digests": {"sha1": "0f"}, "data": "1000"})"));
}

} // namespace
