/*
 * Puts the outcome of a replay into one line. VerdictLine first deals with the outcomes where
 * nothing was compared, then words the comparison, with a preface if the TPM failed; VerdictText
 * supplies the part after the colon.
 */
#include "tools/mbsim/report/verdict_line.h"

#include "sim/eventlog/algorithms.h"

namespace mbsim {

std::string VerdictLine(const LogReplay& replay) {
  switch (replay.outcome) {
  case ReplayOutcome::NoTpmMeasured:
    return "Replay: not compared, no TPM was measured: " + replay.no_tpm_reason;
  case ReplayOutcome::NoPcrValues:
    // Without a TPM failure the last boot is named, so boots must not be empty here.
    return replay.tpm_failed
               ? "Replay: not compared, the TPM failed (TpmFailureHob left in the last boot)"
               : "Replay: not compared, the last boot (" + replay.boots.back().Where() +
                     ") records no PCR values";
  case ReplayOutcome::Compared:
    break;
  }
  if (!replay.tpm_failed) {
    return "Replay:" + VerdictText(replay.verdict);
  }
  const std::string failed = "Replay: the TPM failed (TpmFailureHob left, status code reported); "
                             "the records logged before the failure";
  // Tests the lists themselves, not verdict.matches, to decide whether the records before the
  // failure replay.
  if (replay.verdict.mismatches.empty() && replay.verdict.unlogged_banks.empty() &&
      replay.verdict.malformations.empty()) {
    return failed + " replay to the TPM's PCRs";
  }
  return failed + ":" + VerdictText(replay.verdict);
}

std::string VerdictText(const eventlog::ReplayVerdict& verdict) {
  if (verdict.matches) {
    return " matches";
  }
  std::string text;
  for (const std::string& malformation : verdict.malformations) {
    text += " malformed log: " + malformation + ";";
  }
  // Banks missing from the log count as mismatches: one PCR and one such bank give "2
  // mismatches:".
  const size_t mismatches = verdict.mismatches.size() + verdict.unlogged_banks.size();
  if (mismatches > 0) {
    text += " " + std::to_string(mismatches) + " mismatches:";
    for (const eventlog::PcrMismatch& m : verdict.mismatches) {
      text += " " + eventlog::AlgorithmName(m.algorithm) + " PCR " + std::to_string(m.pcr) + ";";
    }
    for (const eventlog::UnloggedBank& bank : verdict.unlogged_banks) {
      text += " " + eventlog::DescribeUnloggedBank(bank) + ";";
    }
  }
  // Drops the semicolon after the last item; the test guards pop_back, which is undefined on an
  // empty string.
  if (!text.empty()) {
    text.pop_back();
  }
  return text;
}

} // namespace mbsim
