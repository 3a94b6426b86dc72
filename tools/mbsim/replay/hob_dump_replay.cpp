/*
 * Turns dumped boots into one event log and sets its replay beside the last boot's PCR values.
 * ReadBoot walks each HOB list and parses its records, and CollectLog then joins the records of
 * the boots that share a log. ReplayDump picks the banks, replays the log and settles the outcome.
 * The boots must come in the order they ran, because a resume builds on the boot before it and the
 * last one supplies the PCRs, tokens and dispatches.
 */
#include "tools/mbsim/replay/hob_dump_replay.h"

#include "pi/config_tokens.h"
#include "pi/guids.h"
#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/eventlog_error.h"
#include "sim/eventlog/hob_records.h"
#include "tools/mbsim/dump/hob_list.h"

namespace mbsim {

namespace {

// The spans own nothing. At the calls below, the temporary data they view lives until the end of
// the full expression, which is after the parser has returned.
std::vector<std::span<const uint8_t>> Spans(const std::vector<std::vector<uint8_t>>& data) {
  return {data.begin(), data.end()};
}

DumpedBoot ReadBoot(DumpBoot dump) {
  DumpedBoot boot;
  boot.dump = std::move(dump);
  // Without a HOB list continues_log stays false even for an S3 resume, so such a boot starts a
  // new, empty log.
  if (!boot.dump.hob_list) {
    return boot;
  }
  const std::string where = boot.dump.file + ":" + std::to_string(boot.dump.hob_list->line);
  boot.hobs = WalkHobList(boot.dump.hob_list->bytes, where);
  try {
    boot.events = eventlog::ParseAgileRecords(Spans(boot.GuidHobData(pi::guids::EventLogAgileHob)));
    boot.sha1_events =
        eventlog::ParseSha1Records(Spans(boot.GuidHobData(pi::guids::EventLogSha1Hob)));
  } catch (const eventlog::EventLogError& error) {
    throw FileError(boot.dump.file, LineNumber{boot.dump.hob_list->line}, error.what());
  }
  boot.tpm_failed = !boot.GuidHobData(pi::guids::TpmFailureHob).empty();
  // On an S3 resume the module logs nothing unless TPM2_Startup(TPM_SU_STATE) failed and it fell
  // back to TPM_SU_CLEAR, which it records with its error separators: a resume without records
  // kept the TPM's state, and so the log of the boot before.
  boot.continues_log = boot.S3Resume() && boot.events.empty() && boot.sha1_events.empty();
  return boot;
}

// Gathers the banks the records carry digests for, as a fallback mask; algorithms missing from the
// table add no bit.
uint32_t BanksOfRecords(const std::vector<eventlog::Event>& events) {
  uint32_t mask = 0;
  for (const eventlog::Event& event : events) {
    for (const eventlog::TaggedDigest& digest : event.digests) {
      if (const pi::HashAlgorithm* algorithm = pi::FindAlgorithmById(digest.algorithm)) {
        mask |= algorithm->Bank;
      }
    }
  }
  return mask;
}

void CollectLog(DumpReplay& replay) {
  for (size_t i = 0; i < replay.boots.size(); ++i) {
    DumpedBoot& boot = replay.boots[i];
    // A boot that does not continue the log drops what was gathered so far. For a full boot,
    // another full boot and a resume without records, the log holds the second boot's events and
    // first_log_boot is 1.
    if (!boot.continues_log) {
      replay.events.clear();
      replay.sha1_events.clear();
      replay.first_log_boot = i;
    }
    replay.events.insert(replay.events.end(), boot.events.begin(), boot.events.end());
    replay.sha1_events.insert(replay.sha1_events.end(), boot.sha1_events.begin(),
                              boot.sha1_events.end());
  }
}

// Why the last boot measured nothing into a TPM, if it did not.
std::optional<std::string> NoTpmReason(const DumpedBoot& last) {
  const DumpBoot& dump = last.dump;
  if (dump.tpm_device_instance == pi::guids::TpmInstanceNone) {
    return "TpmDeviceInstance is none";
  }
  if (dump.tpm_device_instance == pi::guids::TpmInstanceTpm12) {
    return "TpmDeviceInstance names a TPM 1.2";
  }
  // A token absent from the dump proves nothing, so the checks go on.
  const auto interface = dump.tokens.find(pi::tokens::TpmInterfaceType.Number);
  if (interface != dump.tokens.end() && interface->second == pi::tokens::TpmInterfaceNone) {
    return "no TPM interface answered (TpmInterfaceType 3)";
  }
  size_t module_dispatches = 0;
  bool all_unsupported = true;
  for (const DumpDispatch& dispatch : dump.dispatches) {
    if (dispatch.module == kModuleUiName) {
      ++module_dispatches;
      all_unsupported = all_unsupported && dispatch.status == pi::EFI_UNSUPPORTED;
    }
  }
  // The count is needed because all_unsupported starts out true and would stay so if the module
  // was never dispatched.
  if (module_dispatches > 0 && all_unsupported) {
    return "the module found no TPM 2.0 configured (every dispatch of " +
           std::string(kModuleUiName) + " returned EFI_UNSUPPORTED)";
  }
  return std::nullopt;
}

} // namespace

bool DumpedBoot::S3Resume() const {
  return dump.boot_mode == pi::BOOT_ON_S3_RESUME;
}

// A matching HOB with no data still adds an empty entry, so the result can also be used to test
// for presence, as is done for TpmFailureHob.
std::vector<std::vector<uint8_t>> DumpedBoot::GuidHobData(const pi::Guid& name) const {
  std::vector<std::vector<uint8_t>> data;
  for (const sim::HobRecord& hob : hobs) {
    if (hob.name && *hob.name == name) {
      data.push_back(hob.data);
    }
  }
  return data;
}

DumpReplay ReplayDump(std::vector<DumpBoot> boots) {
  DumpReplay replay;
  for (DumpBoot& boot : boots) {
    replay.boots.push_back(ReadBoot(std::move(boot)));
  }
  if (replay.boots.empty()) {
    return replay;
  }
  CollectLog(replay);
  const DumpedBoot& last = replay.boots.back();
  // The token of the last boot takes precedence over the records, and mask_from_token remembers
  // which source was used.
  const auto mask = last.dump.tokens.find(pi::tokens::ActiveHashMask.Number);
  replay.mask_from_token = mask != last.dump.tokens.end();
  replay.active_hash_mask =
      replay.mask_from_token ? static_cast<uint32_t>(mask->second) : BanksOfRecords(replay.events);
  const eventlog::ReplayResult result = eventlog::ReplayEvents(
      replay.events, eventlog::AlgorithmsOfBankMask(replay.active_hash_mask));
  replay.replayed = eventlog::ComparedPcrs(result);
  // Set before the outcome is known, so that malformations are reported even when there are no PCR
  // values to compare with; matches stays false in those cases.
  replay.verdict.malformations = result.malformations;
  replay.verdict.matches = false;
  // The order ranks the reasons: a missing TPM outranks a failed one, and both outrank absent PCR
  // values. The last branch keeps the default outcome, Compared, and replaces the provisional
  // verdict.
  if (std::optional<std::string> reason = NoTpmReason(last)) {
    replay.outcome = DumpOutcome::NoTpmMeasured;
    replay.no_tpm_reason = *reason;
  } else if (last.tpm_failed) {
    replay.outcome = DumpOutcome::TpmFailed;
  } else if (last.dump.pcrs.empty()) {
    replay.outcome = DumpOutcome::NoPcrValues;
  } else {
    replay.tpm = last.dump.pcrs;
    replay.verdict = eventlog::CompareWithTpm(result, replay.tpm);
  }
  return replay;
}

} // namespace mbsim
