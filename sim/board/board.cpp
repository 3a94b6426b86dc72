/*
 * Simulates a board that runs the module through a series of boots and gathers what each attempt
 * did. The machine, flash, TPM engine, command recorder and token values live as long as the
 * board, while the foundation, configuration store and crypto services are built anew for each
 * attempt. An attempt power-cycles the TPM, builds the platform, dispatches the module, runs the
 * configured measurements and collects a result; a reset by the module leads to another attempt up
 * to a limit. Because the recorder and the machine's fault list keep growing, each result takes
 * only the entries added since its attempt began.
 */
#include "sim/board/board.h"

#include <cstring>
#include <stdexcept>

#include "pi/digest_list.h"
#include "pi/guids.h"
#include "pi/measurement_ppi.h"
#include "pi/tcg_event.h"
#include "sim/board/board_flash.h"
#include "sim/eventlog/hob_records.h"
#include "sim/module_data_copies.h"
#include "sim/tpm/devices/absent_tpm.h"
#include "sim/tpm/engine/engine_commands.h"
#include "sim/tpm/engine/libtpms_engine.h"
#include "sim/tpm/engine/partial_algorithm_engine.h"
#include "sim/tpm/engine/tpm2_wire.h"
#include "sim/tpm/faults/faulting_engine.h"

namespace sim {

namespace {

const auto kModuleFileHandle = reinterpret_cast<pi::EFI_PEI_FILE_HANDLE>(uintptr_t{0x4D425045});
// Goes to the engine directly, beneath the recorder and the fault layer, so this command shows up
// in no boot's TPM commands and the configured command faults do not touch it. The answer is not
// looked at.
void SendShutdownState(TpmEngine& engine) {
  tpm2::Writer shutdown(tpm2::kStNoSessions, tpm2::kCcShutdown);
  shutdown.U16(tpm2::kSuState);
  engine.Execute(0, shutdown.Finish());
}

pi::TPML_DIGEST_VALUES DigestList(const std::vector<ModuleDigest>& digests) {
  pi::TPML_DIGEST_VALUES list{};
  // A count above the capacity is passed on as it is: the module must refuse it.
  const auto count = static_cast<uint32_t>(digests.size());
  std::memcpy(list.Bytes + pi::digest_list::CountOffset, &count, sizeof(count));
  // The entries stop at the capacity even when the count says more, and a digest longer than
  // MaxDigestSize is cut, so the copies stay inside the list. Unused entries stay zero.
  for (size_t i = 0; i < digests.size() && i < pi::digest_list::Capacity; ++i) {
    uint8_t* entry = list.Bytes + pi::digest_list::EntryOffset(i);
    std::memcpy(entry + pi::digest_list::EntryAlgorithmOffset, &digests[i].algorithm,
                sizeof(digests[i].algorithm));
    std::memcpy(entry + pi::digest_list::EntryDigestOffset, digests[i].digest.data(),
                std::min<size_t>(digests[i].digest.size(), pi::MaxDigestSize));
  }
  return list;
}

} // namespace

// The crypto services and the configuration store were built on the foundation, so they go first,
// while it still exists.
Board::Platform::~Platform() {
  crypto.reset();
  config.reset();
  foundation.reset();
}

// Each descriptor carries the terminate flag and so forms a PPI list of one. They are members
// because the foundation is handed their addresses in every attempt.
Board::Board(BoardConfig config) : config_(std::move(config)) {
  tokens_ = config_.tokens;
  permanent_memory_descriptor_ = {pi::EFI_PEI_PPI_DESCRIPTOR_PPI |
                                      pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                  &kPermanentMemoryInstalledPpiGuid, nullptr};
  end_of_pei_descriptor_ = {pi::EFI_PEI_PPI_DESCRIPTOR_PPI |
                                pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                            &pi::guids::EFI_PEI_END_OF_PEI_PHASE_PPI, nullptr};
  BuildTpm();
  BuildFlash();
}

// The platform was built on machine_, so it is destroyed before any member, whatever order they
// are declared in.
Board::~Board() {
  platform_.reset();
}

// Stacks the layers a command passes on its way down from the device: fault layer, recorder,
// engine. A command therefore reaches the recorder only if the fault layer passes it on. The
// engine and the recorder exist even when no TPM is installed.
void Board::BuildTpm() {
  // An engine supplied by the configuration is used as it is: the banks and algorithms settings
  // apply only to an engine created here.
  engine_ = config_.tpm.engine;
  if (!engine_) {
    engine_ = std::make_shared<LibtpmsEngine>();
    // libtpms's banks are set up before the wrapper hides any: a bank it lacks ends unallocated.
    if (!config_.tpm.banks.empty()) {
      ConfigurePcrBanks(*engine_, config_.tpm.banks);
    }
    if (config_.tpm.algorithms) {
      engine_ = std::make_shared<PartialAlgorithmEngine>(engine_, *config_.tpm.algorithms);
    }
  }
  recorder_ = std::make_shared<RecordingEngine>(engine_);
  // The fault layer and the device share this one object, so StartBoot in RunBoot reaches both.
  command_faults_ = std::make_shared<CommandFaults>(config_.tpm.command_faults);
  auto faulting = std::make_shared<FaultingEngine>(recorder_, command_faults_);
  switch (config_.tpm.interface) {
  case TpmInterfaceKind::Fifo:
    device_ = FifoTpm::Install(machine_, faulting, config_.tpm.fifo);
    break;
  case TpmInterfaceKind::Crb:
    device_ = CrbTpm::Install(machine_, faulting, config_.tpm.crb);
    break;
  // device_ stays null here, and RunBoot then power-cycles the recorder instead.
  case TpmInterfaceKind::Absent:
    AbsentTpm::Install(machine_);
    break;
  }
  if (device_) {
    device_->SetCommandFaults(command_faults_);
  }
}

// Mapped once per board, so the boots share one flash image.
void Board::BuildFlash() {
  flash_ = machine_.MapFlash(BuildFlashImage(config_));
}

// Prepares everything the module can see before its first dispatch. Token values come from
// tokens_, which SaveTokens updated at the end of the previous attempt, so changes the module made
// to them carry over.
void Board::StartPlatform(const BootPlan& boot) {
  platform_.reset();
  platform_ = std::make_unique<Platform>();
  // A copy, because the boot mode differs from boot to boot; it replaces any mode set in the
  // configuration.
  FoundationOptions options = config_.foundation;
  options.boot_mode =
      boot.kind == BootKind::S3Resume ? pi::BOOT_ON_S3_RESUME : pi::BOOT_WITH_FULL_CONFIGURATION;
  platform_->foundation = std::make_unique<PeiFoundation>(machine_, options);
  PeiFoundation& foundation = *platform_->foundation;
  foundation.SetRegisterForShadowAnswer(config_.shadow_answer);
  foundation.SetPoolFault(config_.pool_fault);
  foundation.SetCreateHobFault(config_.create_hob_fault);

  platform_->config = std::make_unique<ConfigStore>(foundation);
  ConfigStore& store = *platform_->config;
  for (const pi::tokens::ConfigToken& token : pi::tokens::AllTokens) {
    // A GUID pointer has no numeric value to set; the TPM device instance is handled on its own
    // after the loop.
    if (token.Width == pi::tokens::TokenWidth::GuidPointer) {
      continue;
    }
    if (token.Store == pi::tokens::TokenStore::TokenPcdPpi) {
      store.Set(token.Number, NumericToken(tokens_, token));
    } else {
      // This store holds 8-bit values, so only the low byte is kept: 0x101 would be stored as
      // 0x01.
      store.SetSecurity8(token.Number, static_cast<uint8_t>(NumericToken(tokens_, token)));
    }
  }
  if (tokens_.tpm_device_instance) {
    store.SetTpmDeviceInstance(*tokens_.tpm_device_instance);
  } else {
    store.ClearTpmDeviceInstance();
  }

  platform_->crypto = std::make_unique<CryptoServices>(foundation, config_.crypto.options);
  for (unsigned member : config_.crypto.null_members) {
    platform_->crypto->NullMember(member);
  }

  // An address given in the configuration wins. Without one, a configured descriptor gets the
  // default address, and with neither the module finds no pointer HOB.
  std::optional<uint32_t> pointer_hob = config_.flash.pointer_hob_address;
  if (!pointer_hob && !std::holds_alternative<std::monostate>(config_.flash.pointed_descriptor)) {
    pointer_hob = kPointedDescriptorAddress;
  }
  if (pointer_hob) {
    uint8_t data[sizeof(uint32_t)];
    std::memcpy(data, &*pointer_hob, sizeof(data));
    foundation.AddGuidHob(pi::guids::DescriptorPointerHob, data);
  }
  for (const pi::EFI_PEI_NOTIFY_DESCRIPTOR* notification : config_.notifications) {
    foundation.NotifyPpi(notification);
  }
}

// Must run while the attempt's configuration store still exists, so Finish calls it before the
// next StartPlatform. The TPM device instance is not read back and keeps its value in tokens_.
void Board::SaveTokens() {
  const ConfigStore& store = *platform_->config;
  for (const pi::tokens::ConfigToken& token : pi::tokens::AllTokens) {
    if (token.Width == pi::tokens::TokenWidth::GuidPointer) {
      continue;
    }
    SetNumericToken(tokens_, token,
                    token.Store == pi::tokens::TokenStore::TokenPcdPpi
                        ? static_cast<uint32_t>(store.Get(token.Number))
                        : store.GetSecurity8(token.Number));
  }
}

// Returns false when the module reset the platform. The record is kept in that case too, with an
// empty status, the PPIs installed up to the reset and the time it happened.
bool Board::Dispatch(DispatchPass pass, BootResult& result) {
  PeiFoundation& foundation = *platform_->foundation;
  // The foundation lists the PPIs of the whole attempt; the count taken here lets the record keep
  // just those added by this pass.
  const size_t ppis_before = foundation.InstalledPpis().size();
  DispatchRecord record{pass, std::nullopt, {}, machine_.Microseconds(), 0};
  bool reset = false;
  try {
    record.status = ModuleCopies::Get().Dispatch(pass, kModuleFileHandle, foundation.Services());
  } catch (const PlatformReset&) {
    reset = true;
  }
  const std::vector<pi::Guid> ppis = foundation.InstalledPpis();
  record.ppis_installed.assign(ppis.begin() + static_cast<std::ptrdiff_t>(ppis_before), ppis.end());
  record.end_us = machine_.Microseconds();
  result.dispatches.push_back(std::move(record));
  return !reset;
}

// Plays the part of the callers of the module's measurement PPI. A reset during a call is not
// caught here but in RunAttempt, so that measurement and the ones after it get no entry in the
// result.
void Board::RunMeasurements(BootResult& result) {
  PeiFoundation& foundation = *platform_->foundation;
  for (size_t i = 0; i < config_.measurements.size(); ++i) {
    const ModuleMeasurement& m = config_.measurements[i];
    void* ppi = nullptr;
    // Looked up again for each measurement; when the PPI is missing, the entry says not found and
    // the loop goes on, so the indices still match the configuration.
    if (pi::IsError(foundation.LocatePpi(pi::guids::MeasurementPpi, 0, nullptr, &ppi)) ||
        ppi == nullptr) {
      result.measurements.push_back({i, pi::EFI_NOT_FOUND});
      continue;
    }
    const auto* measurement = static_cast<const pi::MeasurementPpi*>(ppi);
    pi::TCG_PCR_EVENT_HDR header{};
    header.PCRIndex = m.pcr;
    header.EventType = m.event_type;
    header.EventSize = static_cast<uint32_t>(m.event.size());
    // Either flag means the caller passes finished digests: the data is then the digest list, with
    // the size of the whole structure however few entries are filled, instead of the bytes to
    // hash.
    const bool given = (m.flags & (pi::DIGESTS_GIVEN_EXTEND | pi::DIGESTS_GIVEN_LOG_ONLY)) != 0;
    const pi::TPML_DIGEST_VALUES list = DigestList(m.digests);
    const void* data = given ? static_cast<const void*>(&list) : m.data.data();
    const auto length = static_cast<uint32_t>(given ? sizeof(list) : m.data.size());
    const pi::Status status = measurement->HashLogExtendEvent(measurement, m.flags, data, length,
                                                              &header, m.event.data());
    result.measurements.push_back({i, status});
  }
}

// Runs one power-on in boot order and returns false if it ended in a reset. Dispatch reports its
// own resets by its return value; the catch below takes those thrown by the other steps, such as a
// measurement.
bool Board::RunAttempt(const BootPlan& boot, BootResult& result) {
  PeiFoundation& foundation = *platform_->foundation;
  try {
    // Comes before the first dispatch, so the module finds whatever this step left in the TPM.
    if (config_.boot_guard) {
      PowerOnBootGuard(*config_.boot_guard, boot.kind == BootKind::S3Resume, machine_,
                       flash_->Bytes(), *recorder_);
    }
    if (!Dispatch(DispatchPass::InPlace, result)) {
      return false;
    }
    // A resume ends after the in-place pass: no memory pass, no measurements, and end_of_pei stays
    // false though the attempt succeeded.
    if (boot.kind == BootKind::S3Resume) {
      return true;
    }
    // The second pass needs both a call of RegisterForShadow and a successful answer to it. With a
    // configured error answer the module was told it would not be shadowed, so it is dispatched in
    // place only.
    const bool shadowed = foundation.CallCount(Service::RegisterForShadow) > 0 &&
                          (!config_.shadow_answer || *config_.shadow_answer == pi::EFI_SUCCESS);
    // Installed before the memory pass, so that the module runs from memory with the permanent
    // memory PPI already present.
    foundation.InstallPpi(&permanent_memory_descriptor_);
    if (shadowed && !Dispatch(DispatchPass::Memory, result)) {
      return false;
    }
    RunMeasurements(result);
    foundation.InstallPpi(&end_of_pei_descriptor_);
    // Reached only when installing the PPI did not end in a reset, so true means the end of PEI
    // was really passed.
    result.end_of_pei = true;
  } catch (const PlatformReset&) {
    return false;
  }
  return true;
}

// Copies everything out of the attempt's platform, which the next StartPlatform destroys. The two
// counts mark where this attempt's entries begin in lists that span all boots.
void Board::Finish(BootResult& result, size_t faults_before, size_t commands_before) {
  const PeiFoundation& foundation = *platform_->foundation;
  result.ppis = foundation.InstalledPpis();
  for (const pi::EFI_HOB_GENERIC_HEADER* header : foundation.Hobs()) {
    HobRecord hob{header->HobType, std::nullopt, {}};
    const auto* bytes = reinterpret_cast<const uint8_t*>(header);
    size_t offset = sizeof(pi::EFI_HOB_GENERIC_HEADER);
    // A GUID HOB gives its name, and its data starts after the longer header. One too short to
    // hold a GUID is recorded like any other type, without a name and with all bytes after the
    // generic header.
    if (header->HobType == pi::EFI_HOB_TYPE_GUID_EXTENSION &&
        header->HobLength >= sizeof(pi::EFI_HOB_GUID_TYPE)) {
      hob.name = reinterpret_cast<const pi::EFI_HOB_GUID_TYPE*>(header)->Name;
      offset = sizeof(pi::EFI_HOB_GUID_TYPE);
    }
    hob.data.assign(bytes + offset, bytes + header->HobLength);
    result.hobs.push_back(std::move(hob));
  }
  result.status_codes = foundation.StatusCodes();
  result.notifications = foundation.Notifications();
  const auto& commands = recorder_->Records();
  result.tpm_commands.assign(commands.begin() + static_cast<std::ptrdiff_t>(commands_before),
                             commands.end());
  SaveTokens();
  result.tokens = tokens_;
  const auto& faults = machine_.Faults();
  result.faults.insert(result.faults.end(),
                       faults.begin() + static_cast<std::ptrdiff_t>(faults_before), faults.end());
  // The store and the crypto services are new in each attempt, so their faults are taken whole,
  // with a prefix to tell the sources apart.
  for (const std::string& fault : platform_->config->Faults()) {
    result.faults.push_back("configuration store: " + fault);
  }
  for (const std::string& fault : platform_->crypto->Faults()) {
    result.faults.push_back("crypto services: " + fault);
  }
  result.end_us = machine_.Microseconds();
}

// Repeats a boot until an attempt ends without a reset or the limit is reached, and adds a result
// for each attempt. StartBoot is called once per boot, not once per attempt.
void Board::RunBoot(const BootPlan& boot, size_t index, std::vector<BootResult>& results) {
  command_faults_->StartBoot(index);
  for (unsigned attempt = 0;; ++attempt) {
    // The board has just been built, so its first attempt starts without a power cycle.
    const bool first_power_on = index == 0 && attempt == 0;
    if (!first_power_on) {
      // The shutdown must come before the power cycle, since it is what saves the TPM state for
      // the resume. A retry after a reset sends none, as no operating system ran in between.
      if (boot.kind == BootKind::S3Resume && boot.tpm_state_saved && attempt == 0) {
        SendShutdownState(*engine_);
      }
      if (device_) {
        device_->PowerCycle();
      } else {
        recorder_->PowerCycle();
      }
    }
    StartPlatform(boot);
    BootResult result;
    result.boot = index;
    result.attempt = attempt;
    result.kind = boot.kind;
    result.start_us = machine_.Microseconds();
    // Taken after StartPlatform, so the result covers only what happens from the start of the
    // attempt itself.
    const size_t faults_before = machine_.Faults().size();
    const size_t commands_before = recorder_->Records().size();
    result.ended_by_reset = !RunAttempt(boot, result);
    // Writes to the in-place data since the module's last hardware access count in this attempt.
    ModuleCopies::Get().InPlaceData().UndoWrites();
    Finish(result, faults_before, commands_before);
    // The limit counts resets that are followed by a retry: with 2, attempts 0, 1 and 2 may run,
    // and a reset in the last one is reported as a fault.
    const bool again = result.ended_by_reset && attempt < config_.max_resets_per_boot;
    if (result.ended_by_reset && !again) {
      result.faults.push_back("the module reset the platform on every attempt of this boot");
    }
    results.push_back(std::move(result));
    if (!again) {
      return;
    }
  }
}

RunResult Board::Run() {
  // The module copies are shared by the whole process and outlive this board, so the destructor
  // puts the EachWrite check back even when a boot throws. It cannot be copied, so that happens
  // once.
  struct WriteCheck {
    explicit WriteCheck(FlashWriteCheck check) {
      ModuleCopies::Get().InPlaceData().SetWriteCheck(check);
    }
    ~WriteCheck() { ModuleCopies::Get().InPlaceData().SetWriteCheck(FlashWriteCheck::EachWrite); }
    WriteCheck(const WriteCheck&) = delete;
    WriteCheck& operator=(const WriteCheck&) = delete;
  } write_check(config_.in_place_write_check);
  RunResult run;
  // Boots run in order on the same board, so each one starts from the tokens, flash and TPM state
  // the earlier ones left. Retries make run.boots longer than the configured list.
  for (size_t i = 0; i < config_.boots.size(); ++i) {
    RunBoot(config_.boots[i], i, run.boots);
  }
  return run;
}

// Collects the data of the log HOBs in the order the result holds them and parses them as one log.
// The spans only refer to data, which therefore has to stay alive until parsing is done.
std::vector<eventlog::Event> EventLog(const BootResult& boot) {
  const std::vector<std::vector<uint8_t>> data = boot.GuidHobData(pi::guids::EventLogAgileHob);
  const std::vector<std::span<const uint8_t>> spans(data.begin(), data.end());
  return eventlog::ParseAgileRecords(spans);
}

// Does the same for the SHA-1 log, which has its own HOB GUID and record format; a boot may hold
// either log, both or none.
std::vector<eventlog::Sha1Event> Sha1EventLog(const BootResult& boot) {
  const std::vector<std::vector<uint8_t>> data = boot.GuidHobData(pi::guids::EventLogSha1Hob);
  const std::vector<std::span<const uint8_t>> spans(data.begin(), data.end());
  return eventlog::ParseSha1Records(spans);
}

} // namespace sim
