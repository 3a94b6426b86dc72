// The QEMU platform ROM's check of a kernel's setup header and its memory plan. The input: the
// setup's first bytes (up to 0x400), then, when longer, the kernel's size, the initrd's size and
// the end of RAM (little-endian 32-bit each). A setup is refused with a "kernel: " message, or
// its plan is refused with a message, or the plan keeps the kernel's range, the initrd and the
// reserved area apart and inside RAM, the last two above the ROM's own RAM, and the e820 map the
// kernel is given marks no byte of the reserved area usable.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platforms/qemu/handoff/memory_plan.h"
#include "platforms/qemu/handoff/setup_header.h"
#include "platforms/qemu/handoff/zero_page.h"
#include "platforms/qemu/host/rom_host_seams.h"
#include "platforms/qemu/memory_map.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr size_t SetupBytes = 0x400;

bool Refused(const qemu::HandoffError& error, const char* const* subjects) {
  if (!error) {
    return false;
  }
  try {
    qemu::RefuseHandoff(error);
  } catch (const qemu_test::RomExit& exit) {
    const std::string line = exit.what();
    bool named = false;
    for (const char* const* subject = subjects; *subject != nullptr; ++subject) {
      named = named || line.rfind(std::string("qemurom: error ") + *subject, 0) == 0;
    }
    MB_FUZZ_CHECK(named, "a refusal names what it refuses");
  }
  return true;
}

uint32_t Read32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t setupSize = std::min(size, SetupBytes);
  uint8_t setup[SetupBytes] = {};
  std::memcpy(setup, data, setupSize);
  static const char* const kernelSubjects[] = {"kernel: ", nullptr};
  qemu::KernelHeader header;
  if (Refused(qemu::ReadKernelHeader(setup, static_cast<uint32_t>(setupSize), header),
              kernelSubjects)) {
    return 0;
  }
  MB_FUZZ_CHECK(header.Protocol >= qemu::MinimumBootProtocol, "protocol 2.14 or later");
  if (size < SetupBytes + 12) {
    return 0;
  }
  const uint32_t kernelSize = Read32(data + SetupBytes);
  const uint32_t initrdSize = Read32(data + SetupBytes + 4);
  const uint32_t ramEnd = Read32(data + SetupBytes + 8);
  const qemu::E820Entry ram[] = {{0, ramEnd, qemu::E820Ram},
                                 {0xFD00000000, 0x300000000, qemu::E820Reserved}};
  static const char* const planSubjects[] = {"memory: ", "initrd: ", nullptr};
  qemu::MemoryPlan plan;
  if (Refused(qemu::PlanMemory(ram, 2, header, kernelSize, initrdSize, plan), planSubjects)) {
    return 0;
  }
  const uint64_t kernelEnd = std::max<uint64_t>(uint64_t{qemu::KernelLoadAddress} + kernelSize,
                                                header.PreferredAddress + header.InitSize);
  MB_FUZZ_CHECK(plan.LowRamTop <= ramEnd, "the reserved area ends inside RAM");
  MB_FUZZ_CHECK(plan.ReservedBase >= qemu::RomRamEnd, "the reserved area clears the ROM's RAM");
  MB_FUZZ_CHECK(plan.KernelEnd == kernelEnd, "the kernel's whole range is planned");
  MB_FUZZ_CHECK(kernelEnd <= plan.ReservedBase, "the kernel's range ends below the area");
  if (initrdSize != 0) {
    MB_FUZZ_CHECK(plan.InitrdAddress >= kernelEnd, "the initrd lies above the kernel's range");
    MB_FUZZ_CHECK(plan.InitrdAddress >= qemu::RomRamEnd, "the initrd clears the ROM's RAM");
    MB_FUZZ_CHECK(uint64_t{plan.InitrdAddress} + initrdSize <= plan.ReservedBase,
                  "the initrd ends below the area");
    MB_FUZZ_CHECK(uint64_t{plan.InitrdAddress} + initrdSize - 1 <= header.InitrdAddressMax,
                  "the initrd lies below initrd_addr_max");
  }
  qemu::E820Entry map[qemu::ZeroPageE820Capacity];
  const uint32_t count = qemu::BuildE820(ram, 2, plan, map, qemu::ZeroPageE820Capacity);
  MB_FUZZ_CHECK(count > 0, "the map fits the zero page");
  for (uint32_t i = 0; i < count; ++i) {
    if (map[i].Type == qemu::E820Ram) {
      const uint64_t end = map[i].Address + map[i].Length;
      MB_FUZZ_CHECK(end <= plan.ReservedBase || map[i].Address >= plan.LowRamTop,
                    "no usable RAM in the reserved area");
    }
  }
  qemu::ZeroPageContents contents;
  contents.Setup = setup;
  contents.E820 = map;
  contents.E820Count = count;
  uint8_t page[qemu::ZeroPageSize];
  qemu::BuildZeroPage(page, contents);
  MB_FUZZ_CHECK(page[0x1E8] == count && page[0x1EF] == 0, "the zero page's own fields");
  return 0;
}
