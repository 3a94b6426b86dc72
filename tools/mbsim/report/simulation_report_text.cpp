// The human report: the platform, each boot with its dispatches, measurements, TPM commands,
// HOBs, status codes and tokens, then the event log, the PCRs and the verdict.
#include <iomanip>
#include <map>
#include <sstream>

#include "pi/config_tokens.h"
#include "pi/guids.h"
#include "pi/measurement_ppi.h"
#include "pi/tcg_event.h"
#include "pi/tpm_algorithms.h"
#include "sim/board/token_values.h"
#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/decode.h"
#include "sim/eventlog/log_table.h"
#include "sim/tpm/engine/tpm2_wire.h"
#include "tools/mbsim/report/names.h"
#include "tools/mbsim/report/pcr_feeds.h"
#include "tools/mbsim/report/report_common.h"
#include "tools/mbsim/report/simulation_report.h"
#include "tools/mbsim/report/verdict_line.h"

namespace mbsim {

namespace {

// Takes algorithm IDs, as the board configuration lists them. The BankList used for the active
// hash mask is another overload, and the argument's type decides between the two.
std::string BankList(const std::vector<uint16_t>& banks) {
  std::string text;
  for (uint16_t bank : banks) {
    text += (text.empty() ? "" : " ") + eventlog::AlgorithmName(bank);
  }
  return text;
}

std::string Microseconds(uint64_t us) {
  return std::to_string(us) + " us";
}

// Describes the configuration, not the outcome of the run. Boot Guard's setup is consulted only
// when Boot Guard is present, and the idle bypass is mentioned only for the CRB interface.
void PrintPlatform(std::ostream& out, const Scenario& scenario, const Simulation& simulation) {
  const sim::BoardConfig& board = scenario.board;
  out << "Platform: " << scenario.description << "\n";
  out << "  TPM: " << InterfaceName(simulation);
  if (simulation.interface == sim::TpmInterfaceKind::Crb) {
    out << (simulation.crb_idle_bypass ? " with idle bypass" : " without idle bypass");
  }
  out << ", banks at power-on " << BankList(board.tpm.banks) << "\n";
  out << "  Boot Guard: "
      << (!scenario.boot_guard.present                           ? "absent"
          : scenario.boot_guard.setup.platform.AcmMeasuredBoot() ? "measured boot"
                                                                 : "present, no measured boot")
      << "\n";
  // With the service installed, null members are mentioned only if there are some: version 3 with
  // two of them reads "version 3, 2 null members". The explicit std::string gives both arms of the
  // conditional the same type.
  out << "  Crypto service: "
      << (board.crypto.options.installed
              ? "version " + std::to_string(board.crypto.options.version) +
                    (board.crypto.null_members.empty()
                         ? ""
                         : ", " + std::to_string(board.crypto.null_members.size()) +
                               " null members")
              : std::string("absent"))
      << "\n";
  out << "  Flash: " << (scenario.flash_image ? scenario.flash_image->string() : "built") << "\n\n";
}

// An empty list reads "none", so the dispatch line does not end in a bare colon.
std::string PpiList(const std::vector<pi::Guid>& ppis) {
  std::string text;
  for (const pi::Guid& ppi : ppis) {
    text += (text.empty() ? "" : ", ") + GuidName(ppi);
  }
  return text.empty() ? "none" : text;
}

// An attempt as the board saw it, with the HOBs its dumped-boot record holds.
void PrintBoot(std::ostream& out, const Scenario& scenario, const sim::BootResult& boot,
               const DumpedBoot& record, const BootLog& log) {
  // Boots and attempts count from 0 in the records and from 1 in the text. Boot 0 with attempt 1
  // is headed "Boot 1" and "attempt 2 after a platform reset"; a first attempt is not mentioned.
  out << "Boot " << boot.boot + 1 << " (" << BootModeName(boot.kind) << ")";
  if (boot.attempt > 0) {
    out << ", attempt " << boot.attempt + 1 << " after a platform reset";
  }
  out << ": " << Microseconds(boot.start_us) << " to " << Microseconds(boot.end_us) << "\n";
  for (const sim::DispatchRecord& dispatch : boot.dispatches) {
    // setw holds for one field but left stays in force until right is set, so the line switches
    // back before the numbers that follow.
    out << "  dispatch " << std::left << std::setw(8) << PassName(dispatch.pass) << " "
        << std::setw(20) << (dispatch.status ? StatusName(*dispatch.status) : "platform reset")
        << std::right << " " << Microseconds(dispatch.end_us - dispatch.start_us)
        << "; PPIs installed: " << PpiList(dispatch.ppis_installed) << "\n";
  }
  for (const sim::MeasurementRecord& m : boot.measurements) {
    // Looks the measurement up in the scenario, as the record holds just its index and status;
    // at() throws if the scenario is not the one that was run.
    const sim::ModuleMeasurement& measurement = scenario.board.measurements.at(m.index);
    out << "  measurement " << m.index + 1 << " by another module (PCR " << measurement.pcr << ", "
        << eventlog::EventTypeName(measurement.event_type) << "): " << StatusName(m.status) << "\n";
  }
  if (boot.end_of_pei) {
    out << "  end of PEI reached\n";
  }
  if (boot.ended_by_reset) {
    out << "  the module reset the platform (cold reset)\n";
  }
  out << "  TPM commands:" << (boot.tpm_commands.empty() ? " none" : "") << "\n";
  for (const sim::CommandRecord& command : boot.tpm_commands) {
    // The conversion to unsigned makes the stream print the locality as a number even if its type
    // is a character-sized integer.
    out << "    " << std::left << std::setw(20) << sim::tpm2::CommandName(command.command_code)
        << std::right << " locality " << unsigned(command.locality) << "  "
        << ResponseCodeName(command.response_code) << "\n";
    if (command.fault) {
      out << "      fault met: " << *command.fault << "\n";
    }
  }
  out << "  HOBs left: " << HobSummary(record.hob_list->hobs) << "\n";
  if (log.tpm_failed) {
    out << "  TpmFailureHob: the TPM failed in this boot\n";
  }
  // The line is printed only if the boot left at least one such record; a record that is too short
  // still brings it out, described as short.
  if (std::optional<std::string> registry =
          RegistrySummary(record.GuidHobData(pi::guids::HashRegistryHob))) {
    out << "  HashRegistryHob: " << *registry << "\n";
  }
  out << "  status codes:" << (boot.status_codes.empty() ? " none" : "") << "\n";
  for (const sim::StatusCodeRecord& code : boot.status_codes) {
    out << "    " << StatusCodeTypeName(code.type) << ", " << StatusCodeValueName(code.value)
        << ", instance " << code.instance
        << (code.caller_id ? ", caller " + GuidName(*code.caller_id) : "") << "\n";
  }
  // Collected into one text first, so that a comma goes before each token but the first, even when
  // the tokens ahead of it are skipped.
  std::string tokens;
  for (const pi::tokens::ConfigToken& token : pi::tokens::AllTokens) {
    if (token.Width == pi::tokens::TokenWidth::GuidPointer) {
      continue;
    }
    const uint32_t value = sim::NumericToken(boot.tokens, token);
    // U32 tokens are shown in hexadecimal and the narrower ones in decimal.
    tokens += (tokens.empty() ? "" : ", ") + std::string(token.Name) + " " +
              (token.Width == pi::tokens::TokenWidth::U32 ? Hex32(value) : std::to_string(value));
  }
  out << "  tokens: " << tokens << "\n";
  for (const std::string& fault : boot.faults) {
    out << "  FAULT: " << fault << "\n";
  }
  out << "\n";
}

} // namespace

// Hands over to the pipeline's own line unless PCR values are missing and the TPM did not fail.
// That one case is split further here: a read error is quoted, and without one the reason given is
// that no bank is allocated.
std::string VerdictLine(const Simulation& simulation) {
  const LogReplay& replay = simulation.replay;
  if (replay.outcome != ReplayOutcome::NoPcrValues || replay.tpm_failed) {
    return VerdictLine(replay);
  }
  // The simulator read the TPM itself, and so knows why the last attempt has no PCR values.
  if (simulation.tpm_read_error) {
    return "Replay: not compared, the TPM did not give its PCR values: " +
           *simulation.tpm_read_error;
  }
  return "Replay: not compared, the TPM has no PCR bank allocated";
}

// Goes from the setup through the boots to the conclusions, and must end with the verdict line,
// which the header promises as the last one. The replay was done beforehand; this function only
// reads its results.
void PrintReport(std::ostream& out, const Scenario& scenario, const Simulation& simulation) {
  const LogReplay& replay = simulation.replay;
  PrintPlatform(out, scenario, simulation);
  // One index serves the run's boots and the pipeline's boots and logs, so these lists must match
  // entry for entry.
  for (size_t i = 0; i < simulation.run.boots.size(); ++i) {
    PrintBoot(out, scenario, simulation.run.boots[i], replay.boots[i], replay.logs[i]);
  }
  out << "Event log: " << replay.events.size() << " events";
  // The list holds attempts, so a single boot that was reset and tried again also gets this note.
  // first_log_boot is a position in that list, not a boot number: if it is 2 and that entry has
  // boot 1, the text says "since boot 2".
  if (simulation.run.boots.size() > 1) {
    out << " (since boot " << simulation.run.boots[replay.first_log_boot].boot + 1
        << ", when the TPM last started afresh)";
  }
  out << "; banks " << BankList(replay.active_hash_mask) << "\n";
  eventlog::PrintEventTable(out, replay.events);
  out << "\n";
  out << "PCRs read from the TPM beside the replay of the log:\n";
  // Compares with the PCR values that LastPcrs gives, the same ones the JSON report writes under
  // pcrs.
  PrintPcrComparison(out, replay.replayed, replay.LastPcrs(), replay.verdict);
  for (const eventlog::PcrMismatch& m : replay.verdict.mismatches) {
    // EventsFeeding returns event numbers and DescribeEvents turns them into names, so both must
    // be given the same event list. The remark on a lost extend goes by the PCR alone, whatever
    // the bank of the mismatch.
    out << "  " << eventlog::AlgorithmName(m.algorithm) << " PCR " << m.pcr
        << " does not replay; the events feeding it: "
        << DescribeEvents(replay.events, EventsFeeding(replay.events, m.algorithm, m.pcr))
        << (simulation.lost_extends.contains(m.pcr)
                ? "; an extend of it ran whose response was lost, and was not logged"
                : "")
        << "\n";
  }
  out << "\nVirtual time: " << Microseconds(simulation.virtual_time_us) << "\n";
  out << VerdictLine(simulation) << "\n";
}

} // namespace mbsim
