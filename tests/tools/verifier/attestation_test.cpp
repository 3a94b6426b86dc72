// The verifier's checks over evidence made here: a synthetic boot's log, the PCR values a TPM
// would have after it (PCR 10 extended by IMA on top), a quote of the PCRs the guest selects,
// and reference values of the same boot. Each fault breaks one link and must fail its check,
// and only its check, with a line that names what is wrong.
#include "tools/verifier/attestation.h"

#include <functional>

#include <gtest/gtest.h>

#include "sim/eventlog/log_reader.h"
#include "sim/eventlog/log_writer.h"
#include "sim/eventlog/replay.h"
#include "tests/sim/eventlog/synthetic_events.h"
#include "tests/tools/verifier/quote_bytes.h"
#include "tools/verifier/quote_attest.h"

namespace {

using eventlog::Bytes;
using eventlog_test::kSha1AndSha256;
using verifier::Evidence;

// TCG algorithm identifiers: they key the banks in PcrBanks and name them in a quote's selection.
constexpr uint16_t kSha1 = 0x0004;
constexpr uint16_t kSha256 = 0x000B;
// PCR 8 is in because Boot() extends it; PCR 10 must stay out because TpmPcrs() gives it a value
// that does not come from the log.
const std::set<uint32_t> kQuotedPcrs = {0, 1, 2, 3, 4, 5, 6, 7, 8};

// Adds an event in PCR 8 to the sample boot, so that the log is sure to extend a PCR above 7 and
// the faults on PCR 8 have something to break.
std::vector<eventlog::Event> Boot() {
  std::vector<eventlog::Event> events = eventlog_test::SampleBoot(0, kSha1AndSha256);
  events.push_back(
      eventlog_test::MeasuredEvent(8, 0x0D, {'k', 'e', 'r', 'n', 'e', 'l'}, kSha1AndSha256));
  return events;
}

// The PCRs 0 to 23 of both banks as the TPM has them after the boot, and after IMA.
verifier::PcrBanks TpmPcrs(const std::vector<eventlog::Event>& events) {
  const auto banks = eventlog::AlgorithmsOfBankMask(kSha1AndSha256);
  const eventlog::ReplayResult replay = eventlog::ReplayEvents(events, banks);
  verifier::PcrBanks pcrs;
  for (const eventlog::AlgorithmSize& bank : banks) {
    for (uint32_t pcr = 0; pcr < 24; ++pcr) {
      const auto& replayed = replay.pcrs.at(bank.id);
      // The replay need not hold a PCR that no event extended. Such a PCR gets its reset value, so
      // both banks list all 24 indices.
      pcrs[bank.id][pcr] = replayed.contains(pcr) ? replayed.at(pcr)
                                                  : eventlog::PcrResetValue(pcr, bank.digest_size);
    }
    // Overwrites whatever the replay gave PCR 10 with a filler of the bank's digest size. Genuine
    // evidence therefore holds one PCR that differs from the log, and it must still pass.
    pcrs[bank.id][verifier::kImaPcr] = Bytes(bank.digest_size, 0x1A);
  }
  return pcrs;
}

// The quote a TPM gives of these PCRs' values.
verifier::QuoteAttest Quote(const verifier::PcrBanks& pcrs,
                            const std::vector<std::pair<uint16_t, std::set<uint32_t>>>& selection) {
  // The digest covers the values back to back in the order of the selection: banks as listed, PCRs
  // ascending because they are in a std::set. With nine PCRs of SHA-256 and then nine of SHA-1
  // that is 9 * 32 + 9 * 20 = 468 bytes. Another order gives another digest.
  Bytes concatenated;
  for (const auto& [algorithm, indices] : selection) {
    for (uint32_t pcr : indices) {
      concatenated = eventlog_test::Concat(concatenated, pcrs.at(algorithm).at(pcr));
    }
  }
  verifier_test::QuoteFields fields;
  fields.selection = selection;
  // One SHA-256 digest spans all the selected banks, the SHA-1 values included. The nonce keeps
  // the default of QuoteFields.
  fields.pcr_digest = eventlog_test::Digest(kSha256, concatenated);
  return verifier::ReadQuoteAttest(verifier_test::QuoteBytes(fields));
}

// Derives every part from the same boot, so that all links agree. A test then breaks one part and
// leaves the others as they were made.
Evidence GenuineEvidence() {
  const std::vector<eventlog::Event> events = Boot();
  Evidence evidence;
  evidence.guest_log = eventlog::ExportCryptoAgileLog(kSha1AndSha256, events);
  evidence.rom_log = evidence.guest_log;
  evidence.guest_pcrs = TpmPcrs(events);
  for (const auto& [algorithm, values] :
       eventlog::ReplayEvents(events, eventlog::AlgorithmsOfBankMask(kSha1AndSha256)).pcrs) {
    // Holds just what the replay returns, without the reset values and the PCR 10 filler that
    // guest_pcrs has.
    evidence.eventlog_pcrs[algorithm] = values;
  }
  evidence.quote = Quote(evidence.guest_pcrs, {{kSha256, kQuotedPcrs}, {kSha1, kQuotedPcrs}});
  // Must equal the default nonce of QuoteFields, which Quote() leaves in place.
  evidence.nonce = {0x5e, 0xed};
  // No signature is made here: the flag stands for the outcome of tpm2_checkquote.
  evidence.signature_valid = true;
  evidence.reference.rom = "qemu_rom.bin";
  evidence.reference.banks =
      mbsim::ReferenceBanksOfLog(eventlog::ReadCryptoAgileLog(evidence.guest_log, "log"));
  return evidence;
}

TEST(Attestation, GenuineEvidenceIsAttested) {
  const verifier::Verdict verdict = verifier::Verify(GenuineEvidence());
  for (const verifier::Check& check : verdict.checks) {
    // The streamed details are evaluated only when the expectation fails, so a passed check may
    // have none.
    EXPECT_TRUE(check.passed) << check.claim << ": " << check.details.front();
  }
  EXPECT_EQ(verifier::VerdictLine(verdict),
            "attested: the log Linux read replays to the quoted PCRs, which equal the ROM's "
            "reference values");
}

// Positions in Verdict::checks, so the order here must follow the order in which Verify() lists
// its checks.
enum CheckIndex : size_t { kLogs, kPcrRead, kSignature, kQuotedCheck, kReference };

// One row of the fault table: apply changes genuine evidence in place, and failed is the exact set
// of checks that must then fail.
struct Fault {
  const char* name;
  std::function<void(Evidence&)> apply;
  std::set<size_t> failed; // the checks that must fail
  const char* detail;      // in the first failed check's details
};

TEST(Attestation, EachBrokenLinkFailsItsCheck) {
  // Rows that change only guest_pcrs keep the quote made earlier from the genuine values, so a
  // flipped bit there fails the PCR reading and not the quote. The added sha384 bank is in neither
  // the log nor the quote and must fail two checks.
  const Fault faults[] = {
      {"the dump's log differs in one byte",
       [](Evidence& e) { e.rom_log[100] ^= 1; },
       {kLogs},
       "they differ first at offset 100"},
      {"the dump's log is longer",
       [](Evidence& e) { e.rom_log.push_back(0); },
       {kLogs},
       "the shorter is the start"},
      {"a PCR the log extends reads otherwise",
       [](Evidence& e) { e.guest_pcrs[kSha256][8][0] ^= 1; },
       {kPcrRead},
       "PCR 8 (sha256) reads "},
      {"a PCR the log leaves alone reads otherwise",
       [](Evidence& e) { e.guest_pcrs[kSha1][5][0] ^= 1; },
       {kPcrRead},
       "PCR 5 (sha1) reads "},
      {"tpm2_eventlog replays otherwise",
       [](Evidence& e) { e.eventlog_pcrs[kSha256][0][0] ^= 1; },
       {kPcrRead},
       "tpm2_eventlog replays PCR 0 (sha256) to "},
      {"tpm2_eventlog replays a PCR Linux did not read",
       [](Evidence& e) { e.eventlog_pcrs[kSha1][24] = Bytes(20); },
       {kPcrRead},
       "tpm2_eventlog replays PCR 24 (sha1) to 00000000.., which is not what Linux read"},
      {"a PCR of 0-7 is not listed",
       [](Evidence& e) { e.guest_pcrs[kSha1].erase(3); },
       {kPcrRead},
       "PCR 3 (sha1) is not among"},
      {"the TPM has a bank the log lacks",
       [](Evidence& e) { e.guest_pcrs[0x000C][0] = Bytes(48); },
       {kPcrRead, kQuotedCheck},
       "the TPM has the bank sha384, which the log lacks"},
      {"the log has a bank the TPM has not allocated",
       [](Evidence& e) { e.guest_pcrs.erase(kSha1); },
       {kPcrRead},
       "the log has the bank sha1, which the TPM has not allocated"},
      {"tpm2_checkquote refuses the signature",
       [](Evidence& e) {
         e.signature_valid = false;
         e.signature_message = "Verify signature failed!";
       },
       {kSignature},
       "tpm2_checkquote refused it: Verify signature failed!"},
      {"the quote carries another nonce",
       [](Evidence& e) {
         // Changes the expected nonce and not the quote, which still carries 5eed. The signature
         // flag stays true, so the nonce alone must fail the check.
         e.nonce = {0x5e, 0xee};
       },
       {kSignature},
       "the quote carries the nonce 5eed, not 5eee"},
      {"the quote leaves out PCR 8",
       [](Evidence& e) {
         // Quoted anew from the TPM's values, so the digest fits the narrower selection and the
         // missing PCR is the only fault.
         e.quote = Quote(e.guest_pcrs, {{kSha256, {0, 1, 2, 3, 4, 5, 6, 7}}, {kSha1, kQuotedPcrs}});
       },
       {kQuotedCheck},
       "the quote leaves out PCR 8 (sha256)"},
      {"the quote leaves out a bank",
       [](Evidence& e) {
         e.quote = Quote(e.guest_pcrs, {{kSha256, kQuotedPcrs}});
       },
       {kQuotedCheck},
       "the quote leaves out PCR 0 (sha1)"},
      {"the quote covers IMA's PCR 10",
       [](Evidence& e) {
         // The digest is made over the filler in PCR 10 too, so it agrees with the TPM and only
         // the selection is wrong.
         std::set<uint32_t> with_ima = kQuotedPcrs;
         with_ima.insert(10);
         e.quote = Quote(e.guest_pcrs, {{kSha256, with_ima}, {kSha1, kQuotedPcrs}});
       },
       {kQuotedCheck},
       "the quote covers PCR 10 (sha256), which the firmware log does not"},
      {"the quoted values are not the log's",
       [](Evidence& e) {
         // Flips a bit in a copy. guest_pcrs still agrees with the log, and the selection is
         // unchanged, so only the digest can show the difference.
         verifier::PcrBanks other = e.guest_pcrs;
         other[kSha1][2][0] ^= 1;
         e.quote = Quote(other, {{kSha256, kQuotedPcrs}, {kSha1, kQuotedPcrs}});
       },
       {kQuotedCheck},
       "the quote's PCR digest is "},
      {"the reference is of another boot",
       [](Evidence& e) {
         // Only the reference comes from the changed boot; log, PCRs and quote stay genuine. The
         // replaced event keeps its type and measures other data into PCR 0.
         std::vector<eventlog::Event> other = Boot();
         other[1] = eventlog_test::MeasuredEvent(0, other[1].type, {'x'}, kSha1AndSha256);
         e.reference.banks = mbsim::ReferenceBanksOfLog(eventlog::ReadCryptoAgileLog(
             eventlog::ExportCryptoAgileLog(kSha1AndSha256, other), "log"));
       },
       {kReference},
       "PCR 0 (sha1) is "},
      {"the reference lacks a bank of the log",
       [](Evidence& e) { e.reference.banks.erase(e.reference.banks.begin()); },
       {kReference},
       "the reference has no values for the bank sha1"},
      {"the guest's log is not a log",
       [](Evidence& e) {
         // Both logs are cut alike, so the comparison of the logs still passes, while the three
         // checks that need the log's contents fail.
         e.guest_log.resize(20);
         e.rom_log = e.guest_log;
       },
       {kPcrRead, kQuotedCheck, kReference},
       "the log Linux read cannot be read"},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    // Made anew for each row, so no fault carries over into the next.
    Evidence evidence = GenuineEvidence();
    fault.apply(evidence);
    const verifier::Verdict verdict = verifier::Verify(evidence);
    // Guards the use of CheckIndex: with another number of checks the positions would no longer be
    // known to fit.
    ASSERT_EQ(verdict.checks.size(), 5u);
    std::set<size_t> failed;
    for (size_t i = 0; i < verdict.checks.size(); ++i) {
      if (!verdict.checks[i].passed) {
        failed.insert(i);
      }
    }
    // Comparing whole sets also catches a check that fails without being listed for the fault.
    EXPECT_EQ(failed, fault.failed);
    ASSERT_FALSE(failed.empty());
    // The set is ordered, so its first element is the earliest failed check, the one whose first
    // detail the verdict line must repeat.
    const verifier::Check& first = verdict.checks[*failed.begin()];
    ASSERT_FALSE(first.details.empty());
    EXPECT_NE(first.details.front().find(fault.detail), std::string::npos) << first.details.front();
    EXPECT_EQ(verifier::VerdictLine(verdict), "rejected: " + first.details.front());
  }
}

} // namespace
