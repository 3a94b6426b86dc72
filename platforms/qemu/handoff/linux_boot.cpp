/*
 * Loads a Linux kernel's surroundings from QEMU's fw_cfg device and enters the kernel. BootLinux
 * reads the setup header and the memory map, lets PlanMemory choose the addresses, and only then
 * writes to the planned RAM: ACPI tables and event log first, then command line and initrd, then
 * the zero page. The kernel itself is copied last, by EnterKernel, because it lands on the ROM's
 * own RAM. Helpers do not return errors to BootLinux; they end the run through RefuseHandoff.
 */
#include "platforms/qemu/handoff/linux_boot.h"

#include "platforms/qemu/acpi/acpi_enable.h"
#include "platforms/qemu/acpi/table_loader.h"
#include "platforms/qemu/acpi/tpm2_table.h"
#include "platforms/qemu/config/fw_cfg.h"
#include "platforms/qemu/config/token_store.h"
#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/foundation/pei_services.h"
#include "platforms/qemu/handoff/event_log_area.h"
#include "platforms/qemu/config/fw_cfg_dma.h"
#include "platforms/qemu/handoff/kernel_entry.h"
#include "platforms/qemu/handoff/memory_plan.h"
#include "platforms/qemu/handoff/setup_header.h"
#include "platforms/qemu/handoff/zero_page.h"
#include "platforms/qemu/memory_map.h"

namespace qemu {
namespace {

// fw_cfg's items of -kernel, -initrd and -append.
constexpr uint16_t KernelSizeSelector = 0x08;
constexpr uint16_t InitrdSizeSelector = 0x0B;
constexpr uint16_t KernelDataSelector = 0x11;
constexpr uint16_t InitrdDataSelector = 0x12;
constexpr uint16_t CommandLineSizeSelector = 0x14;
constexpr uint16_t CommandLineDataSelector = 0x15;
constexpr uint16_t SetupSizeSelector = 0x17;
constexpr uint16_t SetupDataSelector = 0x18;
constexpr const char* E820File = "etc/e820";

// The setup's first bytes, which hold the whole setup header.
constexpr uint32_t SetupBytesRead = 0x400;
constexpr uint32_t E820Capacity = 32;
constexpr uint32_t LoaderScriptCapacity = 4096;

// Static because the data is needed after the function that reads it returns: the zero page is
// built from setupBytes, and the final map from qemuE820.
constinit uint8_t setupBytes[SetupBytesRead]{};
constinit uint8_t loaderScript[LoaderScriptCapacity]{};
constinit E820Entry qemuE820[E820Capacity]{};
constinit E820Entry kernelE820[ZeroPageE820Capacity]{};
constinit LoadedFiles loadedFiles{};

// FindFile and ReadFile are the table loader's access to fw_cfg. Their first argument is the
// context pointer of LoaderFileSource, which is null here because they need no state.
bool FindFile(void*, const char* name, uint16_t& key, uint32_t& size) {
  return FindFwCfgFile(name, key, size);
}

bool ReadFile(void*, uint16_t key, uint8_t* destination, uint32_t size) {
  // An empty file counts as read without starting a transfer.
  return size == 0 || FwCfgDmaRead(key, reinterpret_cast<uintptr_t>(destination), size);
}

// Returns only when the error is empty, so the code after a Check can rely on the step's results.
void Check(const HandoffError& error) {
  if (error) {
    RefuseHandoff(error);
  }
}

void ReadIntoRam(const char* subject, uint16_t selector, uint32_t address, uint32_t size) {
  if (size != 0 && !FwCfgDmaRead(selector, address, size)) {
    RefuseHandoff(Refusal(subject, "fw_cfg DMA reported an error"));
  }
}

KernelHeader ReadSetup() {
  uint32_t size = ReadFwCfgItem32(SetupSizeSelector);
  // A setup shorter than the buffer is read only as far as it goes, and ReadKernelHeader is told
  // how many bytes are valid.
  uint32_t read = size < SetupBytesRead ? size : SetupBytesRead;
  ReadFwCfgBytes(SetupDataSelector, setupBytes, read);
  KernelHeader header;
  Check(ReadKernelHeader(setupBytes, read, header));
  return header;
}

uint32_t ReadQemuE820() {
  uint16_t selector = 0;
  uint32_t size = 0;
  if (!FindFwCfgFile(E820File, selector, size)) {
    RefuseHandoff(Refusal("memory", "fw_cfg holds no").Named(E820File));
  }
  // The size must fit the buffer and be a whole number of entries, so the division below loses
  // nothing.
  if (size > sizeof(qemuE820) || size % sizeof(E820Entry) != 0) {
    RefuseHandoff(
        Refusal("memory", "etc/e820 is not a list of at most 32 entries, bytes:").WithValue(size));
  }
  ReadFwCfgBytes(selector, reinterpret_cast<uint8_t*>(qemuE820), size);
  return size / sizeof(E820Entry);
}

// Runs QEMU's linker/loader into the zeroed reserved area and writes the log into the TPM2
// table's log area; returns the RSDP's address.
uint32_t PlaceAcpiTables(const MemoryPlan& plan) {
  uint16_t selector = 0;
  uint32_t size = 0;
  if (!FindFwCfgFile(TableLoaderFile, selector, size)) {
    RefuseHandoff(Refusal("ACPI tables", "fw_cfg holds no").Named(TableLoaderFile));
  }
  if (size > sizeof(loaderScript)) {
    RefuseHandoff(
        Refusal("ACPI tables", "etc/table-loader is longer than 4096 bytes:").WithValue(size));
  }
  ReadFwCfgBytes(selector, loaderScript, size);
  auto* reserved = reinterpret_cast<uint8_t*>(plan.ReservedBase);
  const uint32_t reservedSize = plan.LowRamTop - plan.ReservedBase;
  // Cleared before the loader runs, so bytes that no table fills read as zero.
  __builtin_memset(reserved, 0, reservedSize);
  const RamWindow ram{reserved, plan.ReservedBase, reservedSize};
  const LoaderFileSource source{FindFile, ReadFile, nullptr};
  Check(RunTableLoader(loaderScript, size, source, ram, loadedFiles));

  LogArea area;
  // The log area is known only after the loader has placed the tables. No TPM2 table is not an
  // error: the boot goes on without a log.
  Check(FindLogArea(loadedFiles, area));
  if (area.Bytes == nullptr) {
    console::Text("qemurom: linux: the ACPI tables have no TPM2 table: no event log\n");
  } else {
    const foundation::HobBuilder& hobs = TheFoundation().Core.Hobs();
    uint32_t logSize = 0;
    // Reads the live HOB list in the ROM's RAM, so this has to happen before later copies reuse
    // memory.
    Check(WriteEventLogArea(hobs.Phit(), hobs.Length(), ActiveHashMaskToken(), area.Bytes,
                            area.Size, logSize));
    console::Text("qemurom: linux: event log ");
    console::Dec(logSize);
    console::Text(" bytes at LASA 0x");
    console::Hex(area.Address);
    console::Text(", LAML ");
    console::Dec(area.Size);
    console::Char('\n');
  }
  const LoadedFile* rsdp = loadedFiles.Find(RsdpFile);
  // Address 0 tells the zero page's builder that the loader placed no RSDP file.
  return rsdp != nullptr ? rsdp->Address : 0;
}

void LoadCommandLine(const KernelHeader& kernel) {
  uint32_t size = ReadFwCfgItem32(CommandLineSizeSelector);
  // The size from fw_cfg includes the terminating NUL, while the kernel's limit does not. With a
  // limit of 2047, a size of 2048 passes this comparison and 2049 is refused. Testing for 0 first
  // keeps size - 1 from wrapping.
  if (size > HandoffCommandLineSize || (size != 0 && size - 1 > kernel.CommandLineMax)) {
    RefuseHandoff(
        Refusal("command line", "longer than the kernel's cmdline_size, bytes:").WithValue(size));
  }
  auto* line = reinterpret_cast<char*>(HandoffCommandLine);
  // Covers the empty command line, for which nothing is copied.
  line[0] = '\0';
  ReadIntoRam("command line", CommandLineDataSelector, HandoffCommandLine, size);
  if (size != 0) {
    // Overwrites the last byte, so the string ends inside its buffer whatever the device
    // delivered.
    line[size - 1] = '\0';
  }
}

} // namespace

bool LinuxKernelGiven() {
  return ReadFwCfgItem32(KernelSizeSelector) != 0;
}

void BootLinux() {
  EnableIch9Acpi();
  // Checked before the first DMA transfer, on which the table files, the command line, the initrd
  // and the kernel depend.
  if (!FwCfgDmaPresent()) {
    RefuseHandoff(Refusal("fw_cfg", "the device offers no DMA interface"));
  }
  const KernelHeader kernel = ReadSetup();
  const uint32_t kernelSize = ReadFwCfgItem32(KernelSizeSelector);
  const uint32_t initrdSize = ReadFwCfgItem32(InitrdSizeSelector);
  const uint32_t qemuE820Count = ReadQemuE820();
  MemoryPlan plan;
  // Nothing has been written to the planned regions so far, so a machine with too little memory is
  // refused before any table or image is placed.
  Check(PlanMemory(qemuE820, qemuE820Count, kernel, kernelSize, initrdSize, plan));

  const uint32_t rsdp = PlaceAcpiTables(plan);
  LoadCommandLine(kernel);
  // The HOB list is not read after the log is written: the initrd may overwrite it.
  ReadIntoRam("initrd", InitrdDataSelector, plan.InitrdAddress, plan.InitrdSize);

  const uint32_t e820Count =
      BuildE820(qemuE820, qemuE820Count, plan, kernelE820, ZeroPageE820Capacity);
  // BuildE820 returns 0 when the entries do not fit, so a cut-off map never reaches the kernel.
  if (e820Count == 0) {
    RefuseHandoff(Refusal("memory", "the e820 map has more entries than the zero page holds"));
  }
  ZeroPageContents contents;
  contents.Setup = setupBytes;
  contents.CommandLineAddress = HandoffCommandLine;
  contents.InitrdAddress = plan.InitrdAddress;
  contents.InitrdSize = plan.InitrdSize;
  contents.RsdpAddress = rsdp;
  contents.E820 = kernelE820;
  contents.E820Count = e820Count;
  // Needs the final addresses and the finished map, so it comes after all loading except the
  // kernel's.
  BuildZeroPage(*reinterpret_cast<uint8_t(*)[ZeroPageSize]>(HandoffZeroPage), contents);

  console::Text("qemurom: linux: kernel ");
  console::Dec(kernelSize);
  console::Text(" bytes, initrd ");
  console::Dec(plan.InitrdSize);
  console::Text(" bytes at 0x");
  console::Hex(plan.InitrdAddress);
  console::Text(", reserved 0x");
  console::Hex(plan.ReservedBase);
  console::Text(" to 0x");
  console::Hex(plan.LowRamTop);
  console::Text(", entering the kernel\n");
  // Only fills in the request. The transfer starts in EnterKernel, once the processor has left the
  // stack that the copy may overwrite.
  PrepareFwCfgDmaRead(*reinterpret_cast<FwCfgDmaAccess*>(HandoffDmaDescriptor), KernelDataSelector,
                      KernelLoadAddress, kernelSize);
  EnterKernel(HandoffZeroPage);
}

} // namespace qemu

// Has C linkage so that the assembly in EnterKernel can reach it by its plain name.
extern "C" void KernelCopyFailed() {
  qemu::RefuseHandoff(qemu::Refusal("kernel", "fw_cfg DMA reported an error copying it"));
}
