// A platform whose processor ran the startup ACM in measured-boot mode: the Boot Guard registers,
// a flash image with the FIT and manifests, a FIFO TPM backed by libtpms and started by the
// simulator's ACM, the crypto service, and a recording MeasurementPpi in place of the module's
// measurement service.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peim/measurement/measurement.h"
#include "peim/tpm/transport/tpm_transport.h"
#include "sim/board/log_check.h"
#include "sim/bootguard/boot_guard_platform.h"
#include "sim/bootguard/startup_acm.h"
#include "sim/crypto/crypto_services.h"
#include "sim/flash/boot_guard_flash.h"
#include "sim/tpm/devices/fifo_tpm.h"
#include "sim/tpm/engine/engine_commands.h"
#include "sim/tpm/engine/libtpms_engine.h"
#include "tests/common/platform_fixture.h"

struct RecordedMeasurement {
  UINT64 flags;
  std::vector<uint8_t> data;
  TCG_PCR_EVENT_HDR header;
  std::vector<uint8_t> event;
};

// What the recording MeasurementPpi saw, and the status it answers.
struct MeasurementRecorder {
  static std::vector<RecordedMeasurement>& Calls();
  static EFI_STATUS& Answer();
  static const pi::EFI_PEI_PPI_DESCRIPTOR& Descriptor();
};

inline constexpr UINT32 kBankSha1Sha256 = kBankSha1 | kBankSha256;

class BootGuardEventTest : public PlatformTest {
protected:
  BootGuardEventTest();

  // Maps the flash and the Boot Guard registers, puts a FIFO TPM with the given banks in the
  // window, lets the startup ACM run, installs the recording MeasurementPpi. spoil changes the
  // mapped flash after the ACM has measured the intact image.
  using Spoil = std::function<void(sim::FlashImage&, const sim::BootGuardFlashLayout&)>;
  void Boot(std::vector<uint16_t> banks = {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256},
            sim::FifoTpmOptions options = {}, const Spoil& spoil = {});

  // The EventLogAgileHob records, read by the event-log library.
  std::vector<eventlog::Event> AgileEvents() const;
  // The agile records replayed in the banks of ActiveHashMask against the TPM's PCRs: one line
  // for each malformation and mismatch.
  std::vector<std::string> ReplayProblems() const;
  std::vector<std::vector<uint8_t>> Sha1Hobs() const;

  sim::BootGuardPlatform platform;
  sim::BootGuardFlash layout;
  sim::FlashImage flash{1u << 20};
  std::shared_ptr<sim::LibtpmsEngine> engine;
  std::shared_ptr<sim::FifoTpm> tpm;
  std::optional<sim::StartupAcmReport> acm;
  sim::CryptoServices crypto{foundation};
};
