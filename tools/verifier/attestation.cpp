/*
 * Judges one boot from evidence already in memory and returns five checks, each with its claim,
 * its result and its details. Verify parses and replays the guest's log once and hands that one
 * result to the three checks that need it. Those three fail with the log's problem when it could
 * not be used, while the byte comparison and the signature check do without the replay. Apart from
 * the byte comparison, a check gathers its objections in details and passes when there are none.
 * Failed checks do not stop later ones, and their order decides which failure the verdict line
 * names.
 */
#include "tools/verifier/attestation.h"

#include <algorithm>
#include <optional>
#include <set>

#include "pi/tpm_algorithms.h"
#include "sim/crypto/digest.h"
#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/decode.h"
#include "sim/eventlog/eventlog_error.h"
#include "sim/eventlog/log_reader.h"
#include "sim/eventlog/replay.h"
#include "tools/mbsim/error/error.h"

namespace verifier {

namespace {

using eventlog::AlgorithmName;
using eventlog::ShortHex;

// The check starts as not passed, so a function that returns early, with no more than a detail
// added, reports a failure.
Check ClaimOf(std::string claim) {
  Check check;
  check.claim = std::move(claim);
  return check;
}

// The guest's log as read and replayed, or why it cannot be.
struct ReadLog {
  // Set exactly when problem is empty: the checks test this alone before they use the log or its
  // replay.
  std::optional<eventlog::CryptoAgileLog> log;
  eventlog::ReplayResult replay;
  std::string problem;
};

// Catches the reader's EventLogError and keeps its text, so an unreadable log ends in failed
// checks and a rejection, not in an exception out of Verify.
ReadLog ReadGuestLog(const Bytes& bytes) {
  ReadLog read;
  try {
    read.log = eventlog::ReadCryptoAgileLog(bytes, "the log Linux read");
  } catch (const eventlog::EventLogError& error) {
    read.problem = std::string("the log Linux read cannot be read: ") + error.what();
    return read;
  }
  // The banks replayed are those the log itself declares in its spec ID, not those the TPM has
  // allocated; CompareBanks sets the two beside each other.
  read.replay = eventlog::ReplayEvents(read.log->events, read.log->spec_id.algorithms);
  // A malformed log is dropped as a whole, though replay may hold values: resetting log keeps the
  // checks from comparing them. The first malformation alone is reported.
  if (!read.replay.malformations.empty()) {
    read.problem = "the log Linux read is malformed: " + read.replay.malformations.front();
    read.log.reset();
  }
  return read;
}

// Banks come in ascending order of algorithm id, the map's order, joined by ", "; no banks give an
// empty string.
std::string BankNames(const PcrBanks& banks) {
  std::string names;
  for (const auto& [algorithm, values] : banks) {
    names += (names.empty() ? "" : ", ") + AlgorithmName(algorithm);
  }
  return names;
}

// In bytes; 0 stands for an id the algorithm table does not have.
uint16_t DigestSize(uint16_t algorithm) {
  const pi::HashAlgorithm* row = pi::FindAlgorithmById(algorithm);
  return row == nullptr ? 0 : row->DigestSize;
}

// The PCRs of a bank the log determines: 0 to 7 always, and every other PCR it extends but IMA's.
std::set<uint32_t> DeterminedPcrs(const eventlog::ReplayResult& replay, uint16_t algorithm) {
  std::set<uint32_t> pcrs;
  // These PCRs are in the set even if no event extends them: they must then still hold their reset
  // value, so an extension the log does not show comes out as a mismatch.
  for (uint32_t pcr = 0; pcr < mbsim::kReferencePcrCount; ++pcr) {
    pcrs.insert(pcr);
  }
  // A bank the replay has no values for keeps just the PCRs inserted above.
  if (const auto bank = replay.pcrs.find(algorithm); bank != replay.pcrs.end()) {
    for (const auto& [pcr, value] : bank->second) {
      if (pcr != kImaPcr) {
        pcrs.insert(pcr);
      }
    }
  }
  return pcrs;
}

// A PCR no event extended is absent from the replay, so its expected value is the one it has at
// reset, in the size of the bank's digest.
Bytes ReplayedValue(const eventlog::ReplayResult& replay, uint16_t algorithm, uint32_t pcr) {
  if (const auto bank = replay.pcrs.find(algorithm); bank != replay.pcrs.end()) {
    if (const auto value = bank->second.find(pcr); value != bank->second.end()) {
      return value->second;
    }
  }
  return eventlog::PcrResetValue(pcr, DigestSize(algorithm));
}

// Goes by the banks the log declares, not by the replay's, so a declared bank counts even when the
// replay has no values for it.
bool LogHasBank(const eventlog::CryptoAgileLog& log, uint16_t algorithm) {
  return std::ranges::any_of(log.spec_id.algorithms, [algorithm](const auto& declared) {
    return declared.id == algorithm;
  });
}

// The log's banks against the TPM's: each allocated bank must be in the log and the other way.
void CompareBanks(const eventlog::CryptoAgileLog& log, const PcrBanks& pcrs, Check& check) {
  // Differences are added to details and passed is left alone; the caller fails the check on any
  // detail.
  for (const auto& [algorithm, values] : pcrs) {
    if (!LogHasBank(log, algorithm)) {
      check.details.push_back("the TPM has the bank " + AlgorithmName(algorithm) +
                              ", which the log lacks");
    }
  }
  for (const eventlog::AlgorithmSize& declared : log.spec_id.algorithms) {
    if (!pcrs.contains(declared.id)) {
      check.details.push_back("the log has the bank " + AlgorithmName(declared.id) +
                              ", which the TPM has not allocated");
    }
  }
}

// Unlike the other checks, this one decides passed first and then words its detail to suit: the
// size when equal, otherwise where or how the two logs part.
Check CompareLogs(const Evidence& evidence) {
  Check check = ClaimOf("the log Linux read is the log of the ROM's dump, byte for byte");
  const Bytes& guest = evidence.guest_log;
  const Bytes& rom = evidence.rom_log;
  const auto [guest_end, rom_end] = std::ranges::mismatch(guest, rom);
  // The mismatch search stops at the end of the shorter log, so the sizes must be compared too.
  // With 100 bytes from the guest and the same 100 plus 20 more in the dump, guest_end is the
  // guest's end, yet 100 is not 120 and the check fails.
  check.passed = guest.size() == rom.size() && guest_end == guest.end();
  if (check.passed) {
    check.details.push_back(std::to_string(guest.size()) + " bytes");
  } else if (guest_end != guest.end() && rom_end != rom.end()) {
    check.details.push_back("they differ first at offset " +
                            std::to_string(guest_end - guest.begin()) + " (Linux read " +
                            std::to_string(guest.size()) + " bytes, the dump has " +
                            std::to_string(rom.size()) + ")");
  } else {
    check.details.push_back("Linux read " + std::to_string(guest.size()) + " bytes, the dump has " +
                            std::to_string(rom.size()) + "; the shorter is the start of the other");
  }
  return check;
}

// Holds the PCR values read in the guest against two replays, this program's and the one
// tpm2_eventlog listed. Every difference is collected, so one run shows them all.
Check CompareReplayWithPcrRead(const Evidence& evidence, const ReadLog& read) {
  Check check =
      ClaimOf("the log replays to the PCRs Linux read, by mbsim's and tpm2_eventlog's replay");
  if (!read.log) {
    check.details.push_back(read.problem);
    return check;
  }
  CompareBanks(*read.log, evidence.guest_pcrs, check);
  size_t compared = 0;
  for (const auto& [algorithm, values] : evidence.guest_pcrs) {
    // CompareBanks has already reported this bank, and without it in the log there is nothing to
    // replay.
    if (!LogHasBank(*read.log, algorithm)) {
      continue;
    }
    // PCRs outside this set may hold anything: the log gives no value to expect for them.
    for (uint32_t pcr : DeterminedPcrs(read.replay, algorithm)) {
      const Bytes expected = ReplayedValue(read.replay, algorithm, pcr);
      const auto value = values.find(pcr);
      if (value == values.end()) {
        check.details.push_back("PCR " + std::to_string(pcr) + " (" + AlgorithmName(algorithm) +
                                ") is not among the PCRs Linux read");
      } else if (value->second != expected) {
        check.details.push_back("PCR " + std::to_string(pcr) + " (" + AlgorithmName(algorithm) +
                                ") reads " + ShortHex(value->second) + ", the log replays to " +
                                ShortHex(expected));
      }
      ++compared;
    }
  }
  // tpm2-tools' replay, independent of this one, must agree with the TPM as well.
  for (const auto& [algorithm, values] : evidence.eventlog_pcrs) {
    for (const auto& [pcr, value] : values) {
      const auto bank = evidence.guest_pcrs.find(algorithm);
      // Passes over IMA's PCR and values that agree. A missing bank, a missing PCR and a different
      // value all fall through to the same report; contains comes before at, which would throw for
      // an absent PCR.
      if (pcr == kImaPcr || (bank != evidence.guest_pcrs.end() && bank->second.contains(pcr) &&
                             bank->second.at(pcr) == value)) {
        continue;
      }
      check.details.push_back("tpm2_eventlog replays PCR " + std::to_string(pcr) + " (" +
                              AlgorithmName(algorithm) + ") to " + ShortHex(value) +
                              ", which is not what Linux read");
    }
  }
  // Must come before the summary is added: up to here details holds objections alone, and the
  // summary would count as one.
  check.passed = check.details.empty();
  if (check.passed) {
    check.details.push_back(std::to_string(compared) + " PCRs of " +
                            BankNames(evidence.guest_pcrs));
  }
  return check;
}

// The signature and the nonce are judged separately and both can be reported. The nonce is taken
// from the quote's own bytes, which ties the quote to this boot and not to an earlier one.
Check CheckSignature(const Evidence& evidence) {
  Check check = ClaimOf("the quote is signed by the enrolled attestation key over the nonce");
  if (!evidence.signature_valid) {
    check.details.push_back("tpm2_checkquote refused it: " + evidence.signature_message);
  }
  if (evidence.quote.extra_data != evidence.nonce) {
    check.details.push_back("the quote carries the nonce " +
                            eventlog::HexString(evidence.quote.extra_data) + ", not " +
                            eventlog::HexString(evidence.nonce));
  }
  check.passed = check.details.empty();
  return check;
}

// Rebuilds the digest a quote carries: the selected values are joined bank by bank in the quote's
// order, PCRs ascending, and hashed once. A selection of PCRs 0 and 1 in SHA-1 and PCR 0 in
// SHA-256 hashes 20 + 20 + 32 = 72 bytes. Any other order gives another digest.
Bytes SelectionDigest(const QuoteAttest& quote, const auto& value_of) {
  Bytes concatenated;
  for (const auto& [algorithm, pcrs] : quote.selection) {
    for (uint32_t pcr : pcrs) {
      const Bytes value = value_of(algorithm, pcr);
      concatenated.insert(concatenated.end(), value.begin(), value.end());
    }
  }
  return sim::ComputeDigest(pi::TPM_ALG_SHA256, concatenated);
}

// First settles that the quote covers exactly the PCRs the log determines, then compares digests.
// A digest cannot show which PCR is wrong or absent, so the coverage has to be checked by itself.
Check CompareQuoteWithReplay(const Evidence& evidence, const ReadLog& read) {
  Check check = ClaimOf("the quoted PCRs are the log's replay");
  if (!read.log) {
    check.details.push_back(read.problem);
    return check;
  }
  for (const auto& [algorithm, values] : evidence.guest_pcrs) {
    // The selection is a list in the quote's order, not a map, so the bank is searched for; a bank
    // that is not quoted has each of its determined PCRs reported as left out.
    const auto quoted = std::ranges::find(evidence.quote.selection, algorithm,
                                          [](const auto& selection) { return selection.first; });
    const std::set<uint32_t> determined = DeterminedPcrs(read.replay, algorithm);
    for (uint32_t pcr : determined) {
      if (quoted == evidence.quote.selection.end() || !quoted->second.contains(pcr)) {
        check.details.push_back("the quote leaves out PCR " + std::to_string(pcr) + " (" +
                                AlgorithmName(algorithm) + ")");
      }
    }
  }
  for (const auto& [algorithm, pcrs] : evidence.quote.selection) {
    for (uint32_t pcr : pcrs) {
      // A PCR the log does not determine has no expected value, so the digest could not be
      // recomputed with any meaning. A quote that includes PCR 10 is refused here, because
      // DeterminedPcrs excludes it.
      if (!LogHasBank(*read.log, algorithm) ||
          !DeterminedPcrs(read.replay, algorithm).contains(pcr)) {
        check.details.push_back("the quote covers PCR " + std::to_string(pcr) + " (" +
                                AlgorithmName(algorithm) +
                                "), which the firmware log does not "
                                "determine");
      }
    }
  }
  // With the wrong PCRs covered the digest comparison would add nothing; passed is still false.
  if (!check.details.empty()) {
    return check;
  }
  const Bytes replayed = SelectionDigest(evidence.quote, [&](uint16_t algorithm, uint32_t pcr) {
    return ReplayedValue(read.replay, algorithm, pcr);
  });
  if (evidence.quote.pcr_digest != replayed) {
    check.details.push_back("the quote's PCR digest is " + ShortHex(evidence.quote.pcr_digest) +
                            ", the log's replay of its PCRs gives " + ShortHex(replayed));
  }
  check.passed = check.details.empty();
  return check;
}

// Derives the banks from the log, not from the PCRs read in the guest; the other checks tie the
// log to those PCRs and to the quote.
Check CompareWithReference(const Evidence& evidence, const ReadLog& read) {
  Check check = ClaimOf("PCRs 0-7 of every bank equal the ROM's reference values");
  if (!read.log) {
    check.details.push_back(read.problem);
    return check;
  }
  const std::vector<mbsim::ReferenceBank> banks = mbsim::ReferenceBanksOfLog(*read.log);
  for (const mbsim::ReferenceBank& bank : banks) {
    // A bank of the log without reference values is a failure in itself, since nothing could vouch
    // for its PCRs.
    const bool known = std::ranges::any_of(evidence.reference.banks, [&](const auto& reference) {
      return reference.algorithm == bank.algorithm;
    });
    if (!known) {
      check.details.push_back("the reference has no values for the bank " +
                              AlgorithmName(bank.algorithm));
    }
  }
  // The mbsim qualifier matters: this function has the same name as the library's.
  for (const mbsim::ReferenceMismatch& mismatch :
       mbsim::CompareWithReference(evidence.reference.banks, banks)) {
    check.details.push_back(mbsim::DescribeMismatch(mismatch));
  }
  check.passed = check.details.empty();
  if (check.passed) {
    check.details.push_back(BankNames(evidence.guest_pcrs) + " of " + evidence.reference.rom);
  }
  return check;
}

} // namespace

// all_of is true for an empty list, so a verdict without checks has to be ruled out first.
bool Verdict::Attested() const {
  return !checks.empty() && std::ranges::all_of(checks, &Check::passed);
}

Verdict Verify(const Evidence& evidence) {
  const ReadLog read = ReadGuestLog(evidence.guest_log);
  Verdict verdict;
  // The order matters to VerdictLine, which reports the first failure: differing logs are named
  // before any PCR difference that may follow from them.
  verdict.checks = {CompareLogs(evidence), CompareReplayWithPcrRead(evidence, read),
                    CheckSignature(evidence), CompareQuoteWithReplay(evidence, read),
                    CompareWithReference(evidence, read)};
  return verdict;
}

std::string VerdictLine(const Verdict& verdict) {
  if (verdict.Attested()) {
    return "attested: the log Linux read replays to the quoted PCRs, which equal the ROM's "
           "reference values";
  }
  // Verify fills in five checks, so when Attested is false there is a failed one to find. A failed
  // check without details is described by its negated claim.
  const auto failed = std::ranges::find(verdict.checks, false, &Check::passed);
  return "rejected: " +
         (failed->details.empty() ? "not " + failed->claim : failed->details.front());
}

} // namespace verifier
