// The JSON report of a simulated run.
#include "pi/config_tokens.h"
#include "pi/guids.h"
#include "pi/measurement_ppi.h"
#include "pi/pcd_ppis.h"
#include "pi/tcg_event.h"
#include "sim/board/token_values.h"
#include "sim/eventlog/decode.h"
#include "sim/eventlog/log_json.h"
#include "sim/guid_util.h"
#include "sim/tpm/engine/tpm2_wire.h"
#include "tools/mbsim/report/names.h"
#include "tools/mbsim/report/pcr_feeds.h"
#include "tools/mbsim/report/report_common.h"
#include "tools/mbsim/report/simulation_report.h"
#include "tools/mbsim/report/verdict_line.h"

namespace mbsim {

namespace {

// A dispatch without a status is one that a platform reset cut short. virtual_us is the time
// spent: a start at 1200 and an end at 1500 give 300.
nlohmann::json DispatchJson(const sim::DispatchRecord& dispatch) {
  // Made as an array from the start, because a default json value is null and a dispatch that
  // installed no PPI would then show null instead of [].
  nlohmann::json ppis = nlohmann::json::array();
  for (const pi::Guid& ppi : dispatch.ppis_installed) {
    ppis.push_back(GuidName(ppi));
  }
  return {{"pass", dispatch.pass == sim::DispatchPass::InPlace ? "in_place" : "memory"},
          {"status", dispatch.status ? StatusName(*dispatch.status) : "platform reset"},
          {"virtual_us", dispatch.end_us - dispatch.start_us},
          {"start_us", dispatch.start_us},
          {"ppis_installed", ppis}};
}

// The boot number is a parameter because ReportJson puts the codes of all boots into one flat
// array, where the position no longer tells the boot. It counts from 0, while the text report
// prints it plus one. A missing caller gives an empty string, so the key is there either way.
nlohmann::json StatusCodeJson(const sim::StatusCodeRecord& code, size_t boot) {
  return {{"boot", boot},
          {"type", code.type},
          {"type_name", StatusCodeTypeName(code.type)},
          {"value", code.value},
          {"value_name", StatusCodeValueName(code.value)},
          {"instance", code.instance},
          {"caller_id", code.caller_id ? sim::GuidToString(*code.caller_id) : ""}};
}

// The fault and delivered keys exist only when the record holds such a value, so a reader of the
// JSON must test for them before use. The other keys are there for every command.
nlohmann::json CommandJson(const sim::CommandRecord& command) {
  nlohmann::json json = {{"name", sim::tpm2::CommandName(command.command_code)},
                         {"command_code", command.command_code},
                         {"locality", command.locality},
                         {"response_code", command.response_code},
                         {"response_name", ResponseCodeName(command.response_code)},
                         {"command", eventlog::HexString(command.command)},
                         {"response", eventlog::HexString(command.response)}};
  if (command.fault) {
    json["fault"] = *command.fault;
  }
  if (command.delivered) {
    json["delivered"] = eventlog::HexString(*command.delivered);
  }
  return json;
}

// The keys are the token numbers as decimal strings, where the text report uses the token names.
// Tokens of GuidPointer width are left out, as the text report does too, since NumericToken is
// asked for plain numbers.
nlohmann::json TokensJson(const sim::TokenValues& t) {
  nlohmann::json tokens = nlohmann::json::object();
  for (const pi::tokens::ConfigToken& token : pi::tokens::AllTokens) {
    if (token.Width != pi::tokens::TokenWidth::GuidPointer) {
      tokens[std::to_string(token.Number)] = sim::NumericToken(t, token);
    }
  }
  return tokens;
}

// An attempt as the board saw it, with the HOBs its dumped-boot record holds.
nlohmann::json BootJson(const Scenario& scenario, const sim::BootResult& boot,
                        const DumpedBoot& record, const BootLog& log) {
  // The boot, the record and the log must belong to the same attempt; ReportJson picks them by one
  // shared index.
  nlohmann::json dispatches = nlohmann::json::array();
  for (const sim::DispatchRecord& dispatch : boot.dispatches) {
    dispatches.push_back(DispatchJson(dispatch));
  }
  nlohmann::json measurements = nlohmann::json::array();
  for (const sim::MeasurementRecord& m : boot.measurements) {
    // The index selects the measurement in the scenario's list, so the scenario must be the one
    // the run was made from; at() throws std::out_of_range for an index beyond it. It is written
    // counting from 0.
    measurements.push_back({{"index", m.index},
                            {"pcr", scenario.board.measurements.at(m.index).pcr},
                            {"status", StatusName(m.status)}});
  }
  nlohmann::json hobs = nlohmann::json::array();
  // The record must hold a HOB list, as it is dereferenced without a test. Names are listed one
  // per HOB, so two HOBs of one name appear twice, where HobSummary would count them.
  for (const sim::HobRecord& hob : record.hob_list->hobs) {
    if (hob.type != 0xFFFF) { // not the end of the list
      hobs.push_back(HobName(hob));
    }
  }
  nlohmann::json ppis = nlohmann::json::array();
  for (const pi::Guid& ppi : boot.ppis) {
    ppis.push_back(GuidName(ppi));
  }
  nlohmann::json commands = nlohmann::json::array();
  for (const sim::CommandRecord& command : boot.tpm_commands) {
    commands.push_back(CommandJson(command));
  }
  return {{"boot", boot.boot},
          {"attempt", boot.attempt},
          {"boot_mode", BootModeName(boot.kind)},
          {"reset", boot.ended_by_reset},
          {"end_of_pei", boot.end_of_pei},
          {"dispatches", dispatches},
          {"measurements", measurements},
          {"ppis", ppis},
          {"hobs", hobs},
          {"tpm_failure", log.tpm_failed},
          {"tpm_commands", commands},
          {"tokens", TokensJson(boot.tokens)},
          {"start_us", boot.start_us},
          {"end_us", boot.end_us},
          {"faults", boot.faults}};
}

} // namespace

// Walks the attempts once, filling the per-boot objects and the flat command and status code
// arrays together, then adds what the pipeline found. In the nested braces, a list made up of
// pairs that start with a string becomes a JSON object.
nlohmann::json ReportJson(const Scenario& scenario, const Simulation& simulation) {
  nlohmann::json boots = nlohmann::json::array();
  nlohmann::json commands = nlohmann::json::array();
  nlohmann::json status_codes = nlohmann::json::array();
  const LogReplay& pipeline = simulation.replay;
  // The pipeline's boots and logs are read at the same index as the run's boots, so the three
  // lists must run in step and be equally long.
  for (size_t i = 0; i < simulation.run.boots.size(); ++i) {
    const sim::BootResult& boot = simulation.run.boots[i];
    boots.push_back(BootJson(scenario, boot, pipeline.boots[i], pipeline.logs[i]));
    // A command is written twice: inside its boot, and in the flat tpm.commands list, which
    // follows the order of the run across boots.
    for (const sim::CommandRecord& command : boot.tpm_commands) {
      commands.push_back(CommandJson(command));
    }
    for (const sim::StatusCodeRecord& code : boot.status_codes) {
      status_codes.push_back(StatusCodeJson(code, boot.boot));
    }
  }
  nlohmann::json replay = eventlog::VerdictToJson(pipeline.verdict);
  for (size_t i = 0; i < pipeline.verdict.mismatches.size(); ++i) {
    const eventlog::PcrMismatch& m = pipeline.verdict.mismatches[i];
    // Adds to the entry that VerdictToJson made for this mismatch, so its mismatches array must
    // keep the verdict's order.
    replay["mismatches"][i]["events"] = EventsFeeding(pipeline.events, m.algorithm, m.pcr);
    // Lost extends are looked up by PCR alone, so mismatches of one PCR in two banks get the same
    // flag.
    replay["mismatches"][i]["lost_extend"] = simulation.lost_extends.contains(m.pcr);
  }
  replay["compared"] = pipeline.outcome == ReplayOutcome::Compared;
  replay["tpm_failure"] = pipeline.tpm_failed;
  replay["verdict"] = VerdictLine(simulation);
  // The top-level tokens are those of the last attempt. The test for no boots comes first because
  // back() on an empty vector is undefined.
  const nlohmann::json tokens = simulation.run.boots.empty()
                                    ? nlohmann::json::object()
                                    : TokensJson(simulation.run.boots.back().tokens);
  return {{"description", scenario.description},
          {"boots", boots},
          {"tpm", {{"interface", InterfaceName(simulation)}, {"commands", commands}}},
          {"status_codes", status_codes},
          {"tokens", tokens},
          {"active_hash_mask", pipeline.active_hash_mask},
          {"events", eventlog::EventsToJson(pipeline.events)},
          {"pcrs", eventlog::PcrsToJson(pipeline.LastPcrs())},
          {"replayed_pcrs", eventlog::PcrsToJson(pipeline.replayed)},
          {"replay", replay},
          {"virtual_time_us", simulation.virtual_time_us}};
}

} // namespace mbsim
