#include "platforms/qemu/platform_boot.h"

#include "pi/guids.h"
#include "platforms/qemu/boot_dump.h"
#include "platforms/qemu/config/cmos.h"
#include "platforms/qemu/config/fw_cfg.h"
#include "platforms/qemu/config/platform_config.h"
#include "platforms/qemu/config/token_store.h"
#include "platforms/qemu/crypto/crypto_services_ppi.h"
#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/debug_exit.h"
#include "platforms/qemu/dispatch/dispatcher.h"
#include "platforms/qemu/foundation/pei_services.h"
#include "platforms/qemu/handoff/linux_boot.h"
#include "platforms/qemu/memory_map.h"
#include "platforms/qemu/other_modules.h"
#include "platforms/qemu/port_io.h"
#include "platforms/qemu/rom_write_recorder.h"
#include "platforms/qemu/tpm/platform_tpm_commands.h"

namespace qemu {
namespace {

// A platform that starts this often in one power-on is caught in a reset loop.
constexpr uint8_t MaxStartsPerPowerOn = 6;
constexpr uint8_t ResumeNone = 0;
constexpr uint8_t ResumePending = 1;
constexpr uint8_t ResumeDone = 2;
constexpr uint16_t ResetControlPort = 0xCF9;
constexpr uint8_t FullColdReset = 0x0E;
constexpr uint8_t WarmReset = 0x06;

// The fw_cfg file by which the host asks for the console log (console_log.h): it reads the log
// from the machine's memory after the run (scripts/qemu.sh). A boot that goes on to Linux keeps
// the debug port, as the kernel and its data are copied over RAM.
constexpr char ConsoleLogFileName[] = "opt/measured-boot/console-log";

constinit char configText[config_format::MaxFileBytes]{};
constinit PlatformConfig config{};
constinit ResetRecord resetRecord{};

void SelectConsole(bool powerOn) {
  uint16_t selector = 0;
  uint32_t size = 0;
  if (FindFwCfgFile(ConsoleLogFileName, selector, size) && !LinuxKernelGiven()) {
    console::UseLog(powerOn);
  }
}

void LoadConfig() {
  uint32_t length = 0;
  if (!ReadFwCfgFile(config_format::FileName, reinterpret_cast<uint8_t*>(configText),
                     sizeof(configText), length)) {
    console::Text("no ");
    console::Text(config_format::FileName);
    console::Text(": the defaults apply\n");
    length = 0;
  }
  if (length > sizeof(configText)) {
    console::Text("qemurom: error ");
    console::Text(config_format::FileName);
    console::Text(" is larger than ");
    console::Dec(sizeof(configText));
    console::Text(" bytes\n");
    ExitQemu(ExitCode::PlatformError);
  }
  ParsePlatformConfig(configText, length, config);
}

// The PPIs other modules of a real board would install before the measured-boot module runs.
void InstallPlatformPpis() {
  if (pi::IsError(TheFoundation().Ppis.Install(ConfigPpiDescriptors()))) {
    PlatformFailure("installing the configuration PPIs failed");
  }
  if (config.Crypto && pi::IsError(TheFoundation().Ppis.Install(CryptoServicesDescriptor()))) {
    PlatformFailure("installing the crypto services failed");
  }
}

void AnnouncePermanentMemory() {
  TheFoundation().Core.Hobs().MoveTo(reinterpret_cast<void*>(PermanentMemoryBase),
                                     PermanentMemorySize / 2);
}

const pi::EFI_PEI_PPI_DESCRIPTOR endOfPei{pi::EFI_PEI_PPI_DESCRIPTOR_PPI |
                                              pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                          &pi::guids::EFI_PEI_END_OF_PEI_PHASE_PPI, nullptr};

[[noreturn]] void Reset(uint8_t kind) {
  Out8(ResetControlPort, kind);
  for (;;) {
    asm volatile("cli; hlt");
  }
}

[[noreturn]] void ColdReset() {
  Reset(FullColdReset);
}

// The operating system's part of an S3 suspend: save the TPM state (unless the plan loses it),
// leave the resume note in CMOS RAM and reset.
[[noreturn]] void SuspendToS3() {
  if (config.S3 == S3Plan::StateSaved && !ShutdownTpmState()) {
    PlatformFailure("TPM2_Shutdown(TPM_SU_STATE) failed before the S3 suspend");
  }
  resetRecord.ResumePending = ResumePending;
  WriteResetRecord(resetRecord);
  ColdReset();
}

} // namespace

void PlatformReset(pi::ResetType type) {
  PrintRomWrites();
  PrintBootState();
  if (type == pi::EfiResetShutdown) {
    console::Text("qemurom: the platform is shut down\n");
    ExitQemu(ExitCode::Shutdown);
  }
  Reset(type == pi::EfiResetWarm ? WarmReset : FullColdReset);
}

void RunPlatformBoot() {
  resetRecord = ReadResetRecord();
  bool powerOn = resetRecord.Starts == 0;
  SelectConsole(powerOn);
  if (resetRecord.Starts >= MaxStartsPerPowerOn) {
    PlatformFailure("reset loop: too many starts in one power-on");
  }
  ++resetRecord.Starts;
  bool resume = resetRecord.ResumePending == ResumePending;
  if (resume) {
    resetRecord.ResumePending = ResumeDone;
  }
  WriteResetRecord(resetRecord);

  LoadConfig();
  LoadTokens(config, powerOn);
  pi::BootMode mode = resume ? pi::BOOT_ON_S3_RESUME : pi::BOOT_WITH_FULL_CONFIGURATION;
  StartFoundation(mode);
  PrintBootLine(resetRecord.Starts, mode);
  StartRomWriteRecorder();
  ProveRecorderSeesWrites();
  InstallPlatformPpis();

  DispatchInPlace();
  if (!resume) {
    AnnouncePermanentMemory();
    DispatchFromMemory();
    MeasureConfiguredData(config);
    TheFoundation().Ppis.Install(&endOfPei);
  }
  PrintRomWrites();
  PrintBootState();
  PrintPcrValues();
  PrintEndLine(0);
  if (!resume && config.S3 != S3Plan::Off && resetRecord.ResumePending == ResumeNone) {
    SuspendToS3();
  }
  if (!resume && config.S3 == S3Plan::Off && LinuxKernelGiven()) {
    BootLinux();
  }
  ExitQemu(ExitCode::BootComplete);
}

} // namespace qemu
