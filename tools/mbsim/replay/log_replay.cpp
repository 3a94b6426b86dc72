/*
 * Turns dumped boots into one log and a verdict on it. Each boot's records are read, those since
 * the last boot that began a new log are joined, a bank mask is picked, and the joined log is
 * replayed and set beside the last boot's PCR values. ReplayBoots runs these steps in a fixed
 * order, because the mask may have to come from the joined records and the replay needs the mask.
 */
#include "tools/mbsim/replay/log_replay.h"

#include <optional>

#include "pi/config_tokens.h"
#include "pi/guids.h"
#include "pi/tpm_algorithms.h"
#include "sim/eventlog/algorithms.h"

namespace mbsim {

namespace {

// Fallback for a last boot without an ActiveHashMask token: ORs together the bank bit of each
// digest's algorithm. An algorithm that FindAlgorithmById does not know adds no bit, and an empty
// log gives 0.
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

// Needs replay.logs filled first, one entry per boot at the same index. With three boots where
// only the third continues the log, boot 0's records are dropped at index 1, first_log_boot
// becomes 1, and the records of boots 1 and 2 remain.
void CollectLog(LogReplay& replay) {
  for (size_t i = 0; i < replay.boots.size(); ++i) {
    const BootLog& log = replay.logs[i];
    if (!log.continues_log) {
      replay.events.clear();
      replay.sha1_events.clear();
      replay.first_log_boot = i;
    }
    replay.events.insert(replay.events.end(), log.events.begin(), log.events.end());
    replay.sha1_events.insert(replay.sha1_events.end(), log.sha1_events.begin(),
                              log.sha1_events.end());
  }
}

// Why the last boot measured nothing into a TPM, if it did not.
std::optional<std::string> NoTpmReason(const DumpedBoot& last) {
  if (last.tpm_device_instance == pi::guids::TpmInstanceNone) {
    return "TpmDeviceInstance is none";
  }
  if (last.tpm_device_instance == pi::guids::TpmInstanceTpm12) {
    return "TpmDeviceInstance names a TPM 1.2";
  }
  const auto interface = last.tokens.find(pi::tokens::TpmInterfaceType.Number);
  if (interface != last.tokens.end() && interface->second == pi::tokens::TpmInterfaceNone) {
    return "no TPM interface answered (TpmInterfaceType 3)";
  }
  // The count is needed beside the flag: all_unsupported starts out true, so a boot that never
  // dispatched the module would otherwise be reported as having no TPM 2.0 configured.
  size_t module_dispatches = 0;
  bool all_unsupported = true;
  for (const DumpDispatch& dispatch : last.dispatches) {
    if (dispatch.module == kModuleUiName) {
      ++module_dispatches;
      all_unsupported = all_unsupported && dispatch.status == pi::EFI_UNSUPPORTED;
    }
  }
  if (module_dispatches > 0 && all_unsupported) {
    return "the module found no TPM 2.0 configured (every dispatch of " +
           std::string(kModuleUiName) + " returned EFI_UNSUPPORTED)";
  }
  return std::nullopt;
}

} // namespace

const eventlog::PcrValues& LogReplay::LastPcrs() const {
  // Static, because a reference is returned and must outlive the call when there is no boot to
  // take values from.
  static const eventlog::PcrValues kNone;
  return boots.empty() ? kNone : boots.back().pcrs;
}

bool LogReplay::Accepted() const {
  return outcome == ReplayOutcome::NoTpmMeasured || tpm_failed ||
         (outcome == ReplayOutcome::Compared && verdict.matches);
}

LogReplay ReplayBoots(std::vector<DumpedBoot> boots, const LastPcrReader& read_last_pcrs) {
  LogReplay replay;
  replay.boots = std::move(boots);
  if (replay.boots.empty()) {
    return replay;
  }
  for (const DumpedBoot& boot : replay.boots) {
    replay.logs.push_back(ReadBootLog(boot));
  }
  CollectLog(replay);
  // A reference into replay.boots, so PCR values stored through it are the ones LastPcrs returns;
  // boots must not grow or shrink while it is in use.
  DumpedBoot& last = replay.boots.back();
  const auto mask = last.tokens.find(pi::tokens::ActiveHashMask.Number);
  replay.mask_from_token = mask != last.tokens.end();
  replay.active_hash_mask =
      replay.mask_from_token ? static_cast<uint32_t>(mask->second) : BanksOfRecords(replay.events);
  const eventlog::ReplayResult result = eventlog::ReplayEvents(
      replay.events, eventlog::AlgorithmsOfBankMask(replay.active_hash_mask));
  replay.replayed = eventlog::ComparedPcrs(result);
  if (read_last_pcrs) {
    last.pcrs = read_last_pcrs();
  }
  replay.tpm_failed = replay.logs.back().tpm_failed;
  replay.verdict.malformations = result.malformations;
  replay.verdict.matches = false;
  // Records in the log are measurements, whatever the tokens and statuses say of the TPM: they
  // are compared.
  const bool logged = !replay.events.empty() || !replay.sha1_events.empty();
  std::optional<std::string> reason = logged ? std::nullopt : NoTpmReason(last);
  if (reason) {
    replay.outcome = ReplayOutcome::NoTpmMeasured;
    replay.no_tpm_reason = *reason;
  } else if (last.pcrs.empty()) {
    replay.outcome = ReplayOutcome::NoPcrValues;
  } else {
    // CompareWithTpm's result replaces the whole verdict, so the TPM failure has to be applied
    // after it, not before.
    replay.verdict = eventlog::CompareWithTpm(result, last.pcrs);
    replay.verdict.matches = replay.verdict.matches && !replay.tpm_failed;
    // Banks the TPM has not allocated have no values to stand beside, so their replayed PCRs are
    // dropped from the result.
    for (uint16_t algorithm : replay.verdict.unallocated_banks) {
      replay.replayed.erase(algorithm);
    }
  }
  return replay;
}

} // namespace mbsim
