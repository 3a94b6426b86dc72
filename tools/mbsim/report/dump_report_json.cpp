// The JSON report of mbsim hobs.
#include "pi/config_tokens.h"
#include "sim/eventlog/log_json.h"
#include "sim/guid_util.h"
#include "tools/mbsim/report/dump_report.h"
#include "tools/mbsim/report/names.h"
#include "tools/mbsim/report/report_common.h"
#include "tools/mbsim/report/verdict_line.h"

namespace mbsim {

// Builds one JSON object per boot, then the keys of the joined log and its replay. Boots and logs
// are walked by a shared index, because the failure flag comes from the log read for a boot and
// the rest from the dump record itself.
nlohmann::json DumpReportJson(const LogReplay& replay) {
  nlohmann::json boots = nlohmann::json::array();
  for (size_t i = 0; i < replay.boots.size(); ++i) {
    const DumpedBoot& dump = replay.boots[i];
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
    // Stays an empty array when no HOB list was dumped, so the key is present for every boot.
    nlohmann::json hobs = nlohmann::json::array();
    if (dump.hob_list) {
      for (const sim::HobRecord& hob : dump.hob_list->hobs) {
        if (hob.type != 0xFFFF) { // not the end of the list
          hobs.push_back(HobName(hob));
        }
      }
    }
    // JSON object keys are strings, so token numbers are written in decimal: token 464 is found
    // under "464".
    nlohmann::json tokens = nlohmann::json::object();
    for (const auto& [number, value] : dump.tokens) {
      tokens[std::to_string(number)] = value;
    }
    // This token's value is a GUID and is held apart from the numeric ones. It joins the same
    // object under its own token number, as text rather than as a number.
    if (dump.tpm_device_instance) {
      tokens[std::to_string(pi::tokens::TpmDeviceInstance.Number)] =
          sim::GuidToString(*dump.tpm_device_instance);
    }
    // A boot without an end code gets a null "end", which the text report words as cut short by a
    // reset. The conditional wraps both branches in json because they must have one type.
    boots.push_back({{"file", dump.file},
                     {"line", dump.line},
                     {"boot", dump.number},
                     {"boot_mode", BootModeName(dump.boot_mode)},
                     {"end", dump.end_code ? nlohmann::json(*dump.end_code) : nlohmann::json()},
                     {"dispatches", dispatches},
                     {"status_codes", status_codes},
                     {"hobs", hobs},
                     {"tpm_failure", replay.logs[i].tpm_failed},
                     {"tokens", tokens},
                     {"pcrs", eventlog::PcrsToJson(dump.pcrs)}});
  }
  // The replay leaves "matches" false when nothing was compared, so a reader needs "compared" to
  // tell a mismatch from a comparison that never took place. The sentence under "verdict" comes
  // from the same VerdictLine call that ends the text report.
  nlohmann::json verdict = eventlog::VerdictToJson(replay.verdict);
  verdict["compared"] = replay.outcome == ReplayOutcome::Compared;
  verdict["tpm_failure"] = replay.tpm_failed;
  verdict["verdict"] = VerdictLine(replay);
  // The top-level "pcrs" are the last boot's values, repeated from its entry in "boots" so that
  // they stand beside "replayed_pcrs".
  return {{"boots", boots},
          {"active_hash_mask", replay.active_hash_mask},
          {"events", eventlog::EventsToJson(replay.events)},
          {"pcrs", eventlog::PcrsToJson(replay.LastPcrs())},
          {"replayed_pcrs", eventlog::PcrsToJson(replay.replayed)},
          {"replay", verdict}};
}

} // namespace mbsim
