/*
 * Sets up a simulated platform on which the startup ACM has already measured the flash, and
 * records measurement requests instead of extending them. Boot prepares the flash, registers and
 * TPM engine, runs the ACM, and only then maps the flash and installs the TPM interface, tokens
 * and PPI. The recorder's calls and answer are process-wide statics, which the fixture's
 * constructor resets for each test. The remaining methods read the log HOBs back and replay them
 * against the same engine that the ACM extended.
 */
#include "tests/peim/bootguard/event_log_fixture.h"

#include "peim/platform/config_tokens.h"
#include "pi/guids.h"
#include "sim/eventlog/hob_records.h"

namespace {

// Copies the data, header and event bytes, so a test can inspect them after the caller's buffers
// are gone. The event length comes from header->EventSize.
EFI_STATUS EFIAPI RecordingHashLogExtend(const MEASUREMENT_PPI*, UINT64 flags, const void* data,
                                         UINT32 length, TCG_PCR_EVENT_HDR* header,
                                         const UINT8* event) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  MeasurementRecorder::Calls().push_back({flags, std::vector<uint8_t>(bytes, bytes + length),
                                          *header,
                                          std::vector<uint8_t>(event, event + header->EventSize)});
  return MeasurementRecorder::Answer();
}

MEASUREMENT_PPI kRecordingPpi = {RecordingHashLogExtend};
const pi::EFI_PEI_PPI_DESCRIPTOR kRecordingDescriptor = {
    pi::EFI_PEI_PPI_DESCRIPTOR_PPI | pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    &pi::guids::MeasurementPpi, &kRecordingPpi};

UINT32 BankMask(const std::vector<uint16_t>& banks) {
  UINT32 mask = 0;
  for (const uint16_t algorithm : banks) {
    mask |= BankMaskFromAlgorithm(algorithm);
  }
  return mask;
}

} // namespace

std::vector<RecordedMeasurement>& MeasurementRecorder::Calls() {
  static std::vector<RecordedMeasurement> calls;
  return calls;
}

EFI_STATUS& MeasurementRecorder::Answer() {
  static EFI_STATUS answer = EFI_SUCCESS;
  return answer;
}

const pi::EFI_PEI_PPI_DESCRIPTOR& MeasurementRecorder::Descriptor() {
  return kRecordingDescriptor;
}

BootGuardEventTest::BootGuardEventTest() {
  MeasurementRecorder::Calls().clear();
  MeasurementRecorder::Answer() = EFI_SUCCESS;
  // 72000 ticks for 30 microseconds makes 2400 ticks per microsecond.
  machine.Costs().pause_ticks = 72000; // one PAUSE covers a 30-microsecond stall
  // Starts at 1 so that a test can tell whether the notification cleared it to 0.
  config.Set(kTokenScrtmPolicy, 1);
}

void BootGuardEventTest::Boot(std::vector<uint16_t> banks, sim::FifoTpmOptions options,
                              const Spoil& spoil) {
  layout.PlaceFinished(flash);
  sim::AttachBootGuardPlatform(machine, platform);
  engine = std::make_shared<sim::LibtpmsEngine>();
  // Banks are configured before the ACM runs, because it extends into this engine.
  sim::ConfigurePcrBanks(*engine, banks);
  acm = sim::RunStartupAcm(platform, flash.Bytes(), *engine);
  if (spoil) {
    // The engine already holds the measurements of the intact image, and the mapping below shows
    // the changed one.
    spoil(flash, layout.layout);
  }
  machine.MapFlash(flash.Bytes());
  // Overrides the caller's value in the local copy of the options.
  options.costs.command_us = 0;
  tpm = sim::FifoTpm::Install(machine, engine, options);
  config.SetSecurity8(kTokenTpmInterfaceType, InterfaceTypeFifo);
  // Must name the engine's banks, since ReplayProblems replays in the banks of this mask.
  config.Set(kTokenActiveHashMask, BankMask(banks));
  ASSERT_EQ(foundation.InstallPpi(&MeasurementRecorder::Descriptor()), EFI_SUCCESS);
}

std::vector<eventlog::Event> BootGuardEventTest::AgileEvents() const {
  std::vector<std::span<const uint8_t>> hobs;
  for (const sim::GuidHobView& view : foundation.GuidHobs(pi::guids::EventLogAgileHob)) {
    hobs.push_back(view.data);
  }
  return eventlog::ParseAgileRecords(hobs);
}

std::vector<std::string> BootGuardEventTest::ReplayProblems() const {
  const sim::LogCheck check = sim::CheckLogAgainstTpm(
      *engine, AgileEvents(), static_cast<uint32_t>(config.Get(kTokenActiveHashMask)));
  return eventlog::DescribeVerdict(check.verdict);
}

std::vector<std::vector<uint8_t>> BootGuardEventTest::Sha1Hobs() const {
  std::vector<std::vector<uint8_t>> hobs;
  for (const sim::GuidHobView& view : foundation.GuidHobs(pi::guids::EventLogSha1Hob)) {
    hobs.emplace_back(view.data.begin(), view.data.end());
  }
  return hobs;
}
