/*
 * Writes the human report of a finished replay to a stream. Each boot gets a block of its own,
 * then come the joined event log with its banks, the PCR comparison if one was made, and the
 * verdict line. Nothing is computed anew here: boots and their logs are paired by index, and the
 * outcome stored in the replay decides whether the comparison is printed.
 */
#include "tools/mbsim/report/dump_report.h"

#include <iomanip>

#include "pi/config_tokens.h"
#include "pi/guids.h"
#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/log_table.h"
#include "tools/mbsim/report/names.h"
#include "tools/mbsim/report/report_common.h"
#include "tools/mbsim/report/verdict_line.h"

namespace mbsim {

namespace {

// Searches the token table linearly by number; a number it does not list is still shown, as
// "token" and the decimal number.
std::string TokenName(uint32_t number) {
  for (const pi::tokens::ConfigToken& token : pi::tokens::AllTokens) {
    if (token.Number == number) {
      return token.Name;
    }
  }
  return "token " + std::to_string(number);
}

// Gives each bank's name and how many PCR values it holds, not the values; a bank with 24 values
// ends in "24".
std::string PcrSummary(const eventlog::PcrValues& pcrs) {
  std::string text;
  for (const auto& [algorithm, values] : pcrs) {
    text += (text.empty() ? "" : ", ") + eventlog::AlgorithmName(algorithm) + " " +
            std::to_string(values.size());
  }
  return text.empty() ? "none" : text;
}

// The index counts from 0 over all boots given and is printed from 1, while dump.number is the
// boot's number as its dump record has it, so the two can differ.
void PrintBoot(std::ostream& out, const DumpedBoot& dump, const BootLog& log, size_t index) {
  out << "Boot " << index + 1 << " (" << BootModeName(dump.boot_mode) << "), " << dump.file
      << " boot " << dump.number << " at line " << dump.line << ": "
      << (dump.end_code ? "ended " + HexNumber(*dump.end_code)
                        : std::string("cut short by a reset"))
      << "\n";
  for (const DumpDispatch& dispatch : dump.dispatches) {
    // setw holds for the next field only, but std::left stays on the stream until std::right puts
    // it back; without that, later padded output would be aligned left too.
    out << "  dispatch " << dispatch.module << " " << std::left << std::setw(8)
        << PassName(dispatch.pass) << " " << std::setw(20) << StatusName(dispatch.status)
        << std::right << " stack " << dispatch.stack_bytes << " bytes\n";
  }
  if (dump.hob_list) {
    out << "  HOB list at " << HexNumber(dump.hob_list->address) << ", " << dump.hob_list->length
        << " bytes: " << HobSummary(dump.hob_list->hobs) << "\n";
  } else {
    out << "  HOB list: not dumped\n";
  }
  if (log.tpm_failed) {
    out << "  TpmFailureHob: the TPM failed in this boot\n";
  }
  // The line is left out when RegistrySummary returns no text for the HOB's data.
  if (std::optional<std::string> registry =
          RegistrySummary(dump.GuidHobData(pi::guids::HashRegistryHob))) {
    out << "  HashRegistryHob: " << *registry << "\n";
  }
  out << "  status codes:" << (dump.status_codes.empty() ? " none" : "") << "\n";
  for (const DumpStatusCode& code : dump.status_codes) {
    out << "    " << StatusCodeTypeName(code.type) << ", " << StatusCodeValueName(code.value)
        << ", instance " << code.instance << "\n";
  }
  std::string tokens;
  for (const auto& [number, value] : dump.tokens) {
    tokens += (tokens.empty() ? "" : ", ") + TokenName(number) + " " + HexNumber(value);
  }
  if (dump.tpm_device_instance) {
    // The explicit std::string is needed: the conditional yields a plain character pointer, and
    // two of those cannot be joined with +.
    tokens += (tokens.empty() ? "" : ", ") + std::string("TpmDeviceInstance ") +
              GuidName(*dump.tpm_device_instance);
  }
  out << "  tokens: " << (tokens.empty() ? "none" : tokens) << "\n";
  out << "  PCR values: " << PcrSummary(dump.pcrs) << "\n\n";
}

} // namespace

void PrintDumpReport(std::ostream& out, const LogReplay& replay) {
  for (size_t i = 0; i < replay.boots.size(); ++i) {
    PrintBoot(out, replay.boots[i], replay.logs[i], i);
  }
  out << "Event log: " << replay.events.size() << " events";
  // With a single boot the log can only start there, so the note is left out. With more,
  // first_log_boot 1 prints as boot 2, the number in that boot's heading.
  if (replay.boots.size() > 1) {
    out << " (since boot " << replay.first_log_boot + 1 << ", when the TPM last started afresh)";
  }
  out << "; banks " << BankList(replay.active_hash_mask)
      << (replay.mask_from_token ? " (ActiveHashMask)" : " (of the records; no ActiveHashMask)")
      << "\n";
  eventlog::PrintEventTable(out, replay.events);
  out << "\n";
  if (replay.outcome == ReplayOutcome::Compared) {
    out << "PCRs of the last boot beside the replay of the log:\n";
    // The replayed values already lack the banks the TPM has not allocated; the verdict is passed
    // along with both sets of values.
    PrintPcrComparison(out, replay.replayed, replay.LastPcrs(), replay.verdict);
    out << "\n";
  }
  out << VerdictLine(replay) << "\n";
}

} // namespace mbsim
