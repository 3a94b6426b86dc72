// A HOB-list dump from anywhere: the reader and the HOB-list walk either refuse it with
// mbsim::Error or give dumped-boot records that keep the format's rules; the log the pipeline
// makes of them exports to a crypto-agile log that reads back to the same events, its verdict
// keeps to the banks of the TPM, and the reports can be written.
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "pi/tpm_algorithms.h"
#include "sim/eventlog/eventlog_error.h"
#include "sim/eventlog/log_reader.h"
#include "tests/fuzz/fuzz_check.h"
#include "tools/mbsim/dump/hob_dump_reader.h"
#include "tools/mbsim/dump/hob_list_layout.h"
#include "tools/mbsim/replay/log_export.h"
#include "tools/mbsim/replay/log_replay.h"
#include "tools/mbsim/report/dump_report.h"

namespace {

void CheckBoots(const std::vector<mbsim::DumpedBoot>& boots) {
  MB_FUZZ_CHECK(!boots.empty(), "a dump without a boot was accepted");
  for (size_t i = 0; i < boots.size(); ++i) {
    const mbsim::DumpedBoot& boot = boots[i];
    const unsigned previous = i == 0 ? 0 : boots[i - 1].number;
    const bool cut_short = i > 0 && !boots[i - 1].end_code;
    MB_FUZZ_CHECK(boot.number == previous + 1 || (cut_short && boot.number == previous),
                  "a boot number out of sequence was accepted");
    MB_FUZZ_CHECK(boot.end_code || i + 1 < boots.size(), "the last boot has no end line");
    if (boot.hob_list) {
      const std::vector<sim::HobRecord>& hobs = boot.hob_list->hobs;
      MB_FUZZ_CHECK(!hobs.empty() && hobs.back().type == 0xFFFF,
                    "a walked HOB list does not end in the end-of-list HOB");
      MB_FUZZ_CHECK(mbsim::HobListBytes(hobs).size() <= boot.hob_list->length,
                    "the walked HOBs hold more bytes than the list");
    }
    for (const auto& [algorithm, pcrs] : boot.pcrs) {
      const pi::HashAlgorithm* row = pi::FindAlgorithmById(algorithm);
      MB_FUZZ_CHECK(row != nullptr, "a PCR of an unknown bank was accepted");
      for (const auto& [index, value] : pcrs) {
        MB_FUZZ_CHECK(value.size() == row->DigestSize, "a PCR of the wrong size was accepted");
      }
    }
  }
}

// The verdict's banks are those of the last boot's PCR values: every one compared, a bank the log
// lacks never matching; and only a boot that logged nothing goes uncompared for want of a TPM.
void CheckVerdict(const mbsim::LogReplay& replay) {
  if (replay.outcome == mbsim::ReplayOutcome::NoTpmMeasured) {
    MB_FUZZ_CHECK(replay.events.empty() && replay.sha1_events.empty(),
                  "a log with records was left uncompared");
  }
  const eventlog::ReplayVerdict& verdict = replay.verdict;
  MB_FUZZ_CHECK(!verdict.matches || verdict.unlogged_banks.empty(),
                "a verdict matches with a TPM bank the log lacks");
  for (const eventlog::UnloggedBank& bank : verdict.unlogged_banks) {
    MB_FUZZ_CHECK(replay.LastPcrs().contains(bank.algorithm) &&
                      !replay.replayed.contains(bank.algorithm),
                  "a bank the log lacks is not one of the TPM's alone");
  }
  for (uint16_t algorithm : verdict.unallocated_banks) {
    MB_FUZZ_CHECK(!replay.LastPcrs().contains(algorithm) && !replay.replayed.contains(algorithm),
                  "a bank the TPM has not allocated was compared");
  }
}

void CheckReplay(const mbsim::LogReplay& replay) {
  CheckVerdict(replay);
  try {
    const std::vector<uint8_t> log = mbsim::CryptoAgileLog(replay);
    const eventlog::CryptoAgileLog read = eventlog::ReadCryptoAgileLog(log, "exported log");
    MB_FUZZ_CHECK(read.events == replay.events, "the exported log reads back to other events");
  } catch (const mbsim::Error&) {
    // records with digests outside ActiveHashMask: refused by the export, as mbsim reports
  }
  std::ostringstream out;
  mbsim::PrintDumpReport(out, replay);
  out << mbsim::DumpReportJson(replay).dump(-1, ' ', false,
                                            nlohmann::json::error_handler_t::replace);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    std::vector<mbsim::DumpedBoot> boots = mbsim::ReadHobDump(in, "fuzz input");
    CheckBoots(boots);
    CheckReplay(mbsim::ReplayBoots(std::move(boots)));
  } catch (const mbsim::Error&) {
  }
  return 0;
}
