/*
 * Decides where the hand-off's pieces go in low RAM and describes the result as an e820 map.
 * PlanMemory works downwards from the top of the RAM that holds the kernel's load address: the
 * reserved area first, the initrd below it, and both must stay above the kernel and the ROM's RAM.
 * BuildE820 then takes that plan and cuts the reserved area and the legacy hole out of QEMU's map.
 */
#include "platforms/qemu/handoff/memory_plan.h"

#include "platforms/qemu/memory_map.h"

namespace qemu {
namespace {

constexpr uint64_t FourGiB = uint64_t{1} << 32;
constexpr uint64_t LegacyStart = 0xA0000;
constexpr uint64_t LegacyEnd = 0x100000;
constexpr uint32_t PageSize = 0x1000;

constexpr const char* Subject = "memory";

uint64_t Max(uint64_t a, uint64_t b) {
  return a > b ? a : b;
}

uint64_t Min(uint64_t a, uint64_t b) {
  return a < b ? a : b;
}

struct Appender {
  E820Entry* Out;
  uint32_t Capacity;
  uint32_t Count = 0;
  bool Full = false;

  void Add(uint64_t start, uint64_t end, uint32_t type) {
    // Callers pass clipped ranges without checking them; one that clips to nothing is dropped here
    // and takes no entry.
    if (start >= end) {
      return;
    }
    if (Count == Capacity) {
      Full = true;
      return;
    }
    Out[Count++] = {start, end - start, type};
  }
};

} // namespace

HandoffError PlanMemory(const E820Entry* ram, uint32_t ramCount, const KernelHeader& kernel,
                        uint32_t kernelSize, uint32_t initrdSize, MemoryPlan& plan) {
  uint64_t top = 0;
  for (uint32_t i = 0; i < ramCount; ++i) {
    uint64_t end = ram[i].Address + ram[i].Length;
    // The last comparison rejects an entry whose address plus length wraps around 64 bits.
    if (ram[i].Type == E820Ram && ram[i].Address <= KernelLoadAddress && end > KernelLoadAddress &&
        end >= ram[i].Address) {
      top = Min(end, FourGiB);
    }
  }
  if (top == 0) {
    return Refusal(Subject, "etc/e820 lists no RAM at 1 MiB");
  }
  plan = {};
  plan.LowRamTop = static_cast<uint32_t>(top & ~uint64_t{PageSize - 1});
  // The kernel needs room for its copied file and also for the memory it uses from its preferred
  // address while starting, so the higher end counts.
  const uint64_t kernelEnd =
      Max(uint64_t{KernelLoadAddress} + kernelSize, kernel.PreferredAddress + kernel.InitSize);
  const uint64_t reservedBase = uint64_t{plan.LowRamTop} - Min(plan.LowRamTop, ReservedAreaSize);
  // Rounded down to a page: with the reserved area at 0x7F00000, an initrd of 0x1234 bytes goes to
  // 0x7EFE000. Min stops the subtraction at 0, and the check below refuses that case.
  const uint64_t initrdAddress =
      (reservedBase - Min(reservedBase, initrdSize)) & ~uint64_t{PageSize - 1};
  // The initrd is copied while the ROM still runs on its own stack and data, and the log is
  // written from the HOB list: neither the initrd nor the reserved area may lie in the ROM's RAM.
  if (reservedBase < initrdSize || initrdAddress < Max(kernelEnd, RomRamEnd)) {
    return Refusal(Subject, "too small for the kernel, the initrd and the reserved area; "
                            "low RAM ends at")
        .WithValue(top);
  }
  // The kernel's limit is the highest address the initrd's last byte may have, hence the - 1.
  if (initrdSize != 0 && initrdAddress + initrdSize - 1 > kernel.InitrdAddressMax) {
    return Refusal("initrd", "cannot lie below the kernel's initrd_addr_max")
        .WithValue(kernel.InitrdAddressMax);
  }
  plan.ReservedBase = static_cast<uint32_t>(reservedBase);
  plan.KernelEnd = static_cast<uint32_t>(kernelEnd);
  plan.InitrdAddress = initrdSize != 0 ? static_cast<uint32_t>(initrdAddress) : 0;
  plan.InitrdSize = initrdSize;
  return {};
}

uint32_t BuildE820(const E820Entry* ram, uint32_t ramCount, const MemoryPlan& plan, E820Entry* out,
                   uint32_t capacity) {
  Appender map{out, capacity};
  for (uint32_t i = 0; i < ramCount; ++i) {
    const uint64_t start = ram[i].Address;
    const uint64_t end = start + ram[i].Length;
    if (ram[i].Type != E820Ram) {
      map.Add(start, end, ram[i].Type);
      continue;
    }
    // RAM from 0 to 0x8000000 with the reserved area from 0x7F00000 to that top gives 0 to 0xA0000
    // and 0x100000 to 0x7F00000. The third range is empty and dropped, and the reserved entry
    // follows after the loop.
    map.Add(start, Min(end, LegacyStart), E820Ram);
    map.Add(Max(start, LegacyEnd), Min(end, plan.ReservedBase), E820Ram);
    // Keeps RAM above the low top, such as an entry that starts beyond 4 GiB.
    map.Add(Max(start, Max(LegacyEnd, plan.LowRamTop)), end, E820Ram);
  }
  map.Add(plan.ReservedBase, plan.LowRamTop, E820Reserved);
  return map.Full ? 0 : map.Count;
}

} // namespace qemu
