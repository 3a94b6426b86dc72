/*
 * Renders a finished DumpReplay as text for a reader or as JSON for a program. Both forms walk the
 * boots in order, then give the joined event log, its banks and the result of the replay.
 * DumpVerdictLine words that result for both, so the last line of the text and the JSON's
 * "verdict" string agree. The stored outcome steers the wording and decides whether the PCR
 * comparison is printed.
 */
#include "tools/mbsim/report/hob_dump_report.h"

#include <iomanip>

#include "pi/config_tokens.h"
#include "pi/guids.h"
#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/log_json.h"
#include "sim/eventlog/log_table.h"
#include "sim/guid_util.h"
#include "tools/mbsim/report/names.h"
#include "tools/mbsim/report/report_common.h"

namespace mbsim {

namespace {

// The buffer fits the longest result: "0x", 16 digits for 64 bits and the terminator make 19
// characters. The cast matches the argument to %llX, whatever type uint64_t is on the platform.
std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// S3 resume is asked first, so it wins over the raw boot mode. A mode that is neither resume nor
// full configuration keeps its number in hex, and the JSON report uses these same strings.
std::string ModeName(const DumpedBoot& boot) {
  return boot.S3Resume() ? "s3_resume"
         : boot.dump.boot_mode == pi::BOOT_WITH_FULL_CONFIGURATION
             ? "normal"
             : "boot mode " + Hex(boot.dump.boot_mode);
}

// A number missing from the token table is printed as it is, so an unknown token in a dump still
// appears in the report.
std::string TokenName(uint32_t number) {
  for (const pi::tokens::ConfigToken& token : pi::tokens::AllTokens) {
    if (token.Number == number) {
      return token.Name;
    }
  }
  return "token " + std::to_string(number);
}

// Counts the values per bank rather than listing them. The separator is added only once text is
// present, so the first bank has no leading comma, and text that is still empty at the end means
// there were no banks.
std::string PcrSummary(const eventlog::PcrValues& pcrs) {
  std::string text;
  for (const auto& [algorithm, values] : pcrs) {
    text += (text.empty() ? "" : ", ") + eventlog::AlgorithmName(algorithm) + " " +
            std::to_string(values.size());
  }
  return text.empty() ? "none" : text;
}

// Takes the raw records from boot.dump and what was derived from them, such as the HOBs and the
// failure flag, from the boot itself. Parts that may be missing either print a placeholder, like
// "not dumped" and "none", or leave out their line.
void PrintBoot(std::ostream& out, const DumpedBoot& boot, size_t index) {
  const DumpBoot& dump = boot.dump;
  out << "Boot " << index + 1 << " (" << ModeName(boot) << "), " << dump.file << " boot "
      << dump.number << " at line " << dump.line << ": "
      << (dump.end_code ? "ended " + Hex(*dump.end_code) : std::string("cut short by a reset"))
      << "\n";
  for (const DumpDispatch& dispatch : dump.dispatches) {
    // The widths line up the pass and status columns. std::right is restored before the stack size
    // because std::left would otherwise stay in force on the caller's stream.
    out << "  dispatch " << dispatch.module << " " << std::left << std::setw(8)
        << PassName(dispatch.pass) << " " << std::setw(20) << StatusName(dispatch.status)
        << std::right << " stack " << dispatch.stack_bytes << " bytes\n";
  }
  if (dump.hob_list) {
    out << "  HOB list at " << Hex(dump.hob_list->address) << ", " << dump.hob_list->length
        << " bytes: " << HobSummary(boot.hobs) << "\n";
  } else {
    out << "  HOB list: not dumped\n";
  }
  if (boot.tpm_failed) {
    out << "  TpmFailureHob: the TPM failed in this boot\n";
  }
  // The optional is tested and unwrapped in one step: no summary for this HOB's data means no
  // line.
  if (std::optional<std::string> registry =
          RegistrySummary(boot.GuidHobData(pi::guids::HashRegistryHob))) {
    out << "  HashRegistryHob: " << *registry << "\n";
  }
  out << "  status codes:" << (dump.status_codes.empty() ? " none" : "") << "\n";
  for (const DumpStatusCode& code : dump.status_codes) {
    out << "    " << StatusCodeTypeName(code.type) << ", " << StatusCodeValueName(code.value)
        << ", instance " << code.instance << "\n";
  }
  std::string tokens;
  for (const auto& [number, value] : dump.tokens) {
    tokens += (tokens.empty() ? "" : ", ") + TokenName(number) + " " + Hex(value);
  }
  // The device instance is a GUID and is kept outside the numeric tokens, so it is appended by
  // hand, with a comma only if a token came before it.
  if (dump.tpm_device_instance) {
    tokens += (tokens.empty() ? "" : ", ") + std::string("TpmDeviceInstance ") +
              GuidName(*dump.tpm_device_instance);
  }
  out << "  tokens: " << (tokens.empty() ? "none" : tokens) << "\n";
  out << "  PCR values: " << PcrSummary(dump.pcrs) << "\n\n";
}

} // namespace

// Each outcome without a comparison returns its own reason from the switch; only Compared breaks
// out and reaches the verdict text. NoPcrValues reads the last boot, so that outcome requires at
// least one boot in the replay.
std::string DumpVerdictLine(const DumpReplay& replay) {
  switch (replay.outcome) {
  case DumpOutcome::NoTpmMeasured:
    return "Replay: not compared, no TPM was measured: " + replay.no_tpm_reason;
  case DumpOutcome::TpmFailed:
    return "Replay: not compared, the TPM failed (TpmFailureHob left in the last boot)";
  case DumpOutcome::NoPcrValues:
    return "Replay: not compared, the last boot (" + replay.boots.back().dump.Where() +
           ") records no PCR values";
  case DumpOutcome::Compared:
    break;
  }
  return "Replay:" + VerdictText(replay.verdict);
}

void PrintDumpReport(std::ostream& out, const DumpReplay& replay) {
  for (size_t i = 0; i < replay.boots.size(); ++i) {
    PrintBoot(out, replay.boots[i], i);
  }
  out << "Event log: " << replay.events.size() << " events";
  // The starting boot is worth naming only when there are several. first_log_boot is an index, so
  // 2 prints as boot 3, in line with the headings above.
  if (replay.boots.size() > 1) {
    out << " (since boot " << replay.first_log_boot + 1 << ", when the TPM last started afresh)";
  }
  out << "; banks " << BankList(replay.active_hash_mask)
      << (replay.mask_from_token ? " (ActiveHashMask)" : " (of the records; no ActiveHashMask)")
      << "\n";
  eventlog::PrintEventTable(out, replay.events);
  out << "\n";
  // The outcome is tested rather than the PCR values, so the table and the verdict line below
  // cannot disagree on whether a comparison was made.
  if (replay.outcome == DumpOutcome::Compared) {
    out << "PCRs of the last boot beside the replay of the log:\n";
    PrintPcrComparison(out, replay.replayed, replay.tpm);
    out << "\n";
  }
  out << DumpVerdictLine(replay) << "\n";
}

// Uses the same boot records as the text report but keeps numbers as numbers, with names beside
// them for status codes. Lists with nothing in them stay as empty arrays or objects, so their keys
// are present for every boot.
nlohmann::json DumpReportJson(const DumpReplay& replay) {
  nlohmann::json boots = nlohmann::json::array();
  for (const DumpedBoot& boot : replay.boots) {
    const DumpBoot& dump = boot.dump;
    nlohmann::json dispatches = nlohmann::json::array();
    for (const DumpDispatch& dispatch : dump.dispatches) {
      dispatches.push_back(
          {{"module", dispatch.module},
           {"pass", dispatch.pass == sim::DispatchPass::InPlace ? "in_place" : "memory"},
           {"status", StatusName(dispatch.status)},
           {"stack_bytes", dispatch.stack_bytes}});
    }
    nlohmann::json status_codes = nlohmann::json::array();
    for (const DumpStatusCode& code : dump.status_codes) {
      status_codes.push_back({{"type", code.type},
                              {"type_name", StatusCodeTypeName(code.type)},
                              {"value", code.value},
                              {"value_name", StatusCodeValueName(code.value)},
                              {"instance", code.instance}});
    }
    nlohmann::json hobs = nlohmann::json::array();
    for (const sim::HobRecord& hob : boot.hobs) {
      if (hob.type != 0xFFFF) { // not the end of the list
        hobs.push_back(HobName(hob));
      }
    }
    // Keys have to be strings in JSON, hence the decimal text of the token number; the values stay
    // numeric.
    nlohmann::json tokens = nlohmann::json::object();
    for (const auto& [number, value] : dump.tokens) {
      tokens[std::to_string(number)] = value;
    }
    // Stored under the token's own number like the others, but as GUID text, so a reader of this
    // object must expect both numbers and strings.
    if (dump.tpm_device_instance) {
      tokens[std::to_string(pi::tokens::TpmDeviceInstance.Number)] =
          sim::GuidToString(*dump.tpm_device_instance);
    }
    // "end" is null for a boot without an end code. Wrapping both branches in json gives the
    // conditional a single type.
    boots.push_back({{"file", dump.file},
                     {"line", dump.line},
                     {"boot", dump.number},
                     {"boot_mode", ModeName(boot)},
                     {"end", dump.end_code ? nlohmann::json(*dump.end_code) : nlohmann::json()},
                     {"dispatches", dispatches},
                     {"status_codes", status_codes},
                     {"hobs", hobs},
                     {"tpm_failure", boot.tpm_failed},
                     {"tokens", tokens},
                     {"pcrs", eventlog::PcrsToJson(dump.pcrs)}});
  }
  // The keys added here complete the verdict object from the event-log library. "tpm_failure"
  // follows the outcome of the whole replay, while the key of that name in each boot follows that
  // boot's own flag.
  nlohmann::json verdict = eventlog::VerdictToJson(replay.verdict);
  verdict["compared"] = replay.outcome == DumpOutcome::Compared;
  verdict["tpm_failure"] = replay.outcome == DumpOutcome::TpmFailed;
  verdict["verdict"] = DumpVerdictLine(replay);
  return {{"boots", boots},
          {"active_hash_mask", replay.active_hash_mask},
          {"events", eventlog::EventsToJson(replay.events)},
          {"pcrs", eventlog::PcrsToJson(replay.tpm)},
          {"replayed_pcrs", eventlog::PcrsToJson(replay.replayed)},
          {"replay", verdict}};
}

} // namespace mbsim
