/*
 * Derives reference banks from an event log, checks a bank against its own events, and compares
 * two sets of banks. ReferenceBanksOfLog replays the log once and splits the result by algorithm.
 * InconsistencyOf goes the other way: it rebuilds log events from a bank and replays them.
 * CompareWithReference pairs banks by algorithm, finds the PCRs that differ and lets
 * ExplainMismatch look for the event where the two sides part, which DescribeMismatch then puts
 * into words.
 */
#include "tools/mbsim/reference/reference_values.h"

#include <algorithm>
#include <iterator>
#include <span>

#include "pi/tcg_event.h"
#include "pi/tpm_algorithms.h"
#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/decode.h"
#include "sim/eventlog/replay.h"
#include "tools/mbsim/error/error.h"

namespace mbsim {

namespace {

// Returns an empty digest when the event has none for this algorithm; ReferenceEvent and
// InconsistencyOf both read empty as absent.
eventlog::Bytes DigestOfBank(const eventlog::Event& event, uint16_t algorithm) {
  for (const eventlog::TaggedDigest& digest : event.digests) {
    if (digest.algorithm == algorithm) {
      return digest.digest;
    }
  }
  return {};
}

// Keeps log order, which ExplainMismatch needs because it compares the two sides place by place.
std::vector<ReferenceEvent> EventsOfPcr(const ReferenceBank& bank, uint32_t pcr) {
  std::vector<ReferenceEvent> events;
  std::copy_if(bank.events.begin(), bank.events.end(), std::back_inserter(events),
               [pcr](const ReferenceEvent& event) { return event.pcr == pcr; });
  return events;
}

bool SameEvent(const ReferenceEvent& a, const ReferenceEvent& b) {
  // An EV_NO_ACTION event extends nothing, but its data may set PCR 0's starting value.
  return a.type == b.type && a.digest == b.digest &&
         (a.type != pi::EV_NO_ACTION || a.data == b.data);
}

// The first place where the PCR's events of the two banks part.
void ExplainMismatch(const ReferenceBank& expected, const ReferenceBank& actual,
                     ReferenceMismatch& mismatch) {
  const std::vector<ReferenceEvent> wanted = EventsOfPcr(expected, mismatch.pcr);
  const std::vector<ReferenceEvent> seen = EventsOfPcr(actual, mismatch.pcr);
  // Places are counted within this PCR, so events of other PCRs that shift the log numbers do not
  // matter. If the reference has three events and the log only the first two of them, places 0 and
  // 1 match, and at place 2 expected_event alone is set. If no place differs, both stay unset and
  // the mismatch has no explanation.
  for (size_t i = 0; i < std::max(wanted.size(), seen.size()); ++i) {
    if (i < wanted.size() && i < seen.size() && SameEvent(wanted[i], seen[i])) {
      continue;
    }
    if (i < seen.size()) {
      mismatch.event = seen[i];
    }
    if (i < wanted.size()) {
      mismatch.expected_event = wanted[i];
    }
    return;
  }
}

// The pointer leads into the caller's vector and holds as long as that vector is not changed; null
// means that there is no such bank.
const ReferenceBank* FindBank(const std::vector<ReferenceBank>& banks, uint16_t algorithm) {
  const auto it = std::find_if(banks.begin(), banks.end(), [algorithm](const ReferenceBank& bank) {
    return bank.algorithm == algorithm;
  });
  return it == banks.end() ? nullptr : &*it;
}

std::string EventText(const ReferenceEvent& event) {
  return "event " + std::to_string(event.number) + " " + eventlog::EventTypeName(event.type);
}

} // namespace

std::vector<ReferenceBank> ReferenceBanksOfLog(const eventlog::CryptoAgileLog& log) {
  const eventlog::ReplayResult replay = eventlog::ReplayEvents(log.events, log.spec_id.algorithms);
  // Just the first malformation is reported. No bank is built from such a log, since its PCR
  // values could not be relied on.
  if (!replay.malformations.empty()) {
    throw Error("the log does not replay: " + replay.malformations.front());
  }
  std::vector<ReferenceBank> banks;
  for (const eventlog::AlgorithmSize& algorithm : log.spec_id.algorithms) {
    if (std::ranges::find(replay.unreplayed_banks, algorithm.id) != replay.unreplayed_banks.end()) {
      continue; // a bank without a hash the tool can compute
    }
    const auto replayed = replay.pcrs.find(algorithm.id);
    ReferenceBank bank;
    bank.algorithm = algorithm.id;
    for (uint32_t pcr = 0; pcr < kReferencePcrCount; ++pcr) {
      // A PCR that no event extended is missing from the replay, yet it has a value in the TPM.
      // Filling in its reset value keeps the rule that a bank holds all of PCRs 0 to 7.
      const bool extended = replayed != replay.pcrs.end() && replayed->second.contains(pcr);
      bank.pcrs[pcr] =
          extended ? replayed->second.at(pcr) : eventlog::PcrResetValue(pcr, algorithm.digest_size);
    }
    for (size_t i = 0; i < log.events.size(); ++i) {
      const eventlog::Event& event = log.events[i];
      if (event.pcr < kReferencePcrCount) {
        // The number is the place in the whole log, counted before filtering. For events in PCRs
        // 0, 8 and 7 the bank keeps two, numbered 1 and 3.
        bank.events.push_back({.number = i + 1,
                               .pcr = event.pcr,
                               .type = event.type,
                               .digest = DigestOfBank(event, algorithm.id),
                               .data = event.data});
      }
    }
    banks.push_back(std::move(bank));
  }
  return banks;
}

std::optional<std::string> InconsistencyOf(const ReferenceBank& bank) {
  std::vector<eventlog::Event> events;
  for (const ReferenceEvent& event : bank.events) {
    eventlog::Event replayed{event.pcr, event.type, {}, event.data};
    // An event without a digest for this bank is rebuilt without one, as it stood in the log.
    // Adding an empty digest would present it as carrying one of the wrong size.
    if (!event.digest.empty()) {
      replayed.digests.push_back({bank.algorithm, event.digest});
    }
    events.push_back(std::move(replayed));
  }
  // The digest size is needed for the replay and for reset values, so an algorithm missing from
  // the table ends the check here.
  const pi::HashAlgorithm* algorithm = pi::FindAlgorithmById(bank.algorithm);
  if (algorithm == nullptr) {
    return "its bank " + eventlog::AlgorithmName(bank.algorithm) + " has no hash the tool knows";
  }
  const std::vector<eventlog::AlgorithmSize> banks = {{bank.algorithm, algorithm->DigestSize}};
  const eventlog::ReplayResult replay = eventlog::ReplayEvents(events, banks);
  if (!replay.malformations.empty()) {
    return "its events do not replay: " + replay.malformations.front();
  }
  // The loop runs over the PCRs the bank holds, so a PCR missing from the map would go unnoticed
  // here; ReferenceBanksOfLog and the JSON reader both fill in all eight.
  for (const auto& [pcr, value] : bank.pcrs) {
    // When the replay has no entry for the bank, an empty map takes its place, and the PCRs are
    // then compared with their reset values, just as ReferenceBanksOfLog fills them in.
    const auto& replayed = replay.pcrs.contains(bank.algorithm)
                               ? replay.pcrs.at(bank.algorithm)
                               : std::map<uint32_t, eventlog::Bytes>{};
    const eventlog::Bytes expected = replayed.contains(pcr)
                                         ? replayed.at(pcr)
                                         : eventlog::PcrResetValue(pcr, algorithm->DigestSize);
    if (expected != value) {
      return "its events give PCR " + std::to_string(pcr) + " the value " +
             eventlog::ShortHex(expected) + ", not its " + eventlog::ShortHex(value);
    }
  }
  return std::nullopt;
}

// The reference decides what is compared: a bank that only the log has is passed over and gives no
// mismatch.
std::vector<ReferenceMismatch> CompareWithReference(const std::vector<ReferenceBank>& reference,
                                                    const std::vector<ReferenceBank>& actual) {
  std::vector<ReferenceMismatch> mismatches;
  for (const ReferenceBank& expected : reference) {
    const ReferenceBank* seen = FindBank(actual, expected.algorithm);
    for (const auto& [pcr, value] : expected.pcrs) {
      ReferenceMismatch mismatch;
      mismatch.algorithm = expected.algorithm;
      mismatch.pcr = pcr;
      mismatch.expected = value;
      // The actual value stays empty when the log lacks the bank or the PCR. It then differs from
      // the full-length expected value, and DescribeMismatch reports it as not in the log.
      if (seen != nullptr) {
        const auto it = seen->pcrs.find(pcr);
        mismatch.actual = it == seen->pcrs.end() ? eventlog::Bytes{} : it->second;
      }
      if (mismatch.actual == value) {
        continue;
      }
      // Without a bank on the log's side there are no events to set against the reference's, so
      // the mismatch goes out unexplained.
      if (seen != nullptr) {
        ExplainMismatch(expected, *seen, mismatch);
      }
      mismatches.push_back(std::move(mismatch));
    }
  }
  return mismatches;
}

std::string DescribeMismatch(const ReferenceMismatch& mismatch) {
  std::string text =
      "PCR " + std::to_string(mismatch.pcr) + " (" + eventlog::AlgorithmName(mismatch.algorithm) +
      ") is " + (mismatch.actual.empty() ? "not in the log" : eventlog::ShortHex(mismatch.actual)) +
      ", the reference " + eventlog::ShortHex(mismatch.expected);
  // Which of the two events is set selects the wording: both for events that differ, one for an
  // event the other side lacks. With neither, the text ends after the two PCR values.
  if (mismatch.event && mismatch.expected_event) {
    text += ": " + EventText(*mismatch.event) + " has digest " +
            eventlog::ShortHex(mismatch.event->digest) + ", the reference's " +
            EventText(*mismatch.expected_event) + " has " +
            eventlog::ShortHex(mismatch.expected_event->digest);
  } else if (mismatch.event) {
    text += ": " + EventText(*mismatch.event) + " is not in the reference";
  } else if (mismatch.expected_event) {
    text += ": the reference's " + EventText(*mismatch.expected_event) + " is not in the log";
  }
  return text;
}

} // namespace mbsim
