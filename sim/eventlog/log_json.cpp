/*
 * Converts events, PCR values and replay verdicts to JSON for reports. Byte strings become hex
 * text and algorithm ids become names, through the same helpers as the text tables. The functions
 * share no state, and the list form of events is built from the single-event form.
 */
#include "sim/eventlog/log_json.h"

#include <string>

#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/decode.h"

namespace eventlog {

// Digests are keyed by algorithm name, so of two digests of one algorithm only the later one
// shows.
nlohmann::json EventToJson(const Event& event) {
  nlohmann::json digests = nlohmann::json::object();
  for (const TaggedDigest& digest : event.digests) {
    digests[AlgorithmName(digest.algorithm)] = HexString(digest.digest);
  }
  // The number goes beside the name so that a consumer can compare types without parsing text.
  return {{"pcr", event.pcr},
          {"type", EventTypeName(event.type)},
          {"type_value", event.type},
          {"digests", digests},
          {"data", HexString(event.data)}};
}

nlohmann::json EventsToJson(std::span<const Event> events) {
  // Starting from array() makes an empty log come out as [] instead of null.
  nlohmann::json list = nlohmann::json::array();
  for (const Event& event : events) {
    list.push_back(EventToJson(event));
  }
  return list;
}

nlohmann::json PcrsToJson(const PcrValues& pcrs) {
  nlohmann::json banks = nlohmann::json::object();
  for (const auto& [algorithm, values] : pcrs) {
    nlohmann::json bank = nlohmann::json::object();
    for (const auto& [index, value] : values) {
      // JSON keys are strings, and the library's default object sorts them as text: "10" comes
      // before "2".
      bank[std::to_string(index)] = HexString(value);
    }
    banks[AlgorithmName(algorithm)] = bank;
  }
  return banks;
}

nlohmann::json VerdictToJson(const ReplayVerdict& verdict) {
  nlohmann::json mismatches = nlohmann::json::array();
  for (const PcrMismatch& mismatch : verdict.mismatches) {
    mismatches.push_back({{"bank", AlgorithmName(mismatch.algorithm)},
                          {"pcr", mismatch.pcr},
                          {"expected", HexString(mismatch.expected)},
                          {"actual", HexString(mismatch.actual)}});
  }
  nlohmann::json json = {{"matches", verdict.matches}, {"mismatches", mismatches}};
  // The optional keys are added only when they have content, so a missing key means there was
  // nothing to report.
  if (!verdict.malformations.empty()) {
    json["malformed"] = verdict.malformations;
  }
  if (!verdict.unlogged_banks.empty()) {
    nlohmann::json banks = nlohmann::json::array();
    for (const UnloggedBank& bank : verdict.unlogged_banks) {
      banks.push_back({{"bank", AlgorithmName(bank.algorithm)},
                       {"nonzero_pcrs", bank.nonzero_pcrs},
                       {"zero_pcrs", bank.zero_pcrs}});
    }
    json["unlogged_banks"] = banks;
  }
  if (!verdict.unallocated_banks.empty()) {
    nlohmann::json banks = nlohmann::json::array();
    for (uint16_t algorithm : verdict.unallocated_banks) {
      banks.push_back(AlgorithmName(algorithm));
    }
    json["unallocated_banks"] = banks;
  }
  return json;
}

} // namespace eventlog
