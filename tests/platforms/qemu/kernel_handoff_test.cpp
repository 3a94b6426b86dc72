// The kernel's side of the hand-off: the setup-header check, the memory plan against QEMU's e820
// and the kernel's ranges, the e820 map the kernel is given, and the zero page.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platforms/qemu/handoff/memory_plan.h"
#include "platforms/qemu/handoff/setup_header.h"
#include "platforms/qemu/handoff/zero_page.h"
#include "tests/platforms/qemu/handoff_message.h"

namespace {

// Runs the kernel hand-off in its stages on made-up input: a synthetic bzImage setup is read into
// a kernel header, the header and an e820 map give a memory plan, and the plan shapes the e820 map
// for the kernel. The zero page is tested separately, from the same setup and addresses chosen by
// hand. Tests alter one input at a time and sit on the exact limits, with the accepted value next
// to the refused one. Refusals are compared as whole printed lines, so a change of wording or of
// the number shown fails here too.
constexpr uint32_t MiB = 0x100000;

// Copies bytes because fields such as the one at 0x202 are not aligned. Name the type at the call:
// it decides how many bytes are written, and a plain int would overwrite the field's neighbours.
template <typename T> void Put(std::vector<uint8_t>& bytes, uint32_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

template <typename T> T Get(const uint8_t* bytes, uint32_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof(value));
  return value;
}

// A bzImage's setup as QEMU hands it over: boot protocol 2.15, loaded high, relocatable to
// 16 MiB, 0x3378000 bytes of init_size (Debian's 6.1 cloud kernel's figures).
std::vector<uint8_t> BzImageSetup() {
  // Two sectors of 512 bytes: the boot sector and the one that setup_sects counts.
  std::vector<uint8_t> setup(0x400, 0);
  setup[0x1F1] = 1; // setup_sects
  Put<uint16_t>(setup, 0x1FE, 0xAA55);
  // The bytes spell "HdrS" in little-endian order.
  Put<uint32_t>(setup, 0x202, 0x53726448);
  Put<uint16_t>(setup, 0x206, 0x020F);
  // Bit 0 of loadflags says that the kernel is loaded at 1 MiB.
  setup[0x211] = 0x01;
  Put<uint32_t>(setup, 0x214, 0x100000);
  Put<uint32_t>(setup, 0x22C, 0x7FFFFFFF);
  Put<uint32_t>(setup, 0x238, 2047);
  Put<uint64_t>(setup, 0x250, 0x12345678); // setup_data QEMU may point at
  Put<uint64_t>(setup, 0x258, 0x1000000);
  Put<uint32_t>(setup, 0x260, 0x3378000);
  setup[0x26B] = 0x5A; // the header's last byte
  // This byte and the one at 0x1EF lie just outside the header. The zero page test checks that
  // neither is copied.
  setup[0x26C] = 0xEE; // past the header
  setup[0x1EF] = 0xEE; // before it
  return setup;
}

TEST(SetupHeader, ReadsTheFieldsTheHandOffPlansWith) {
  const std::vector<uint8_t> setup = BzImageSetup();
  qemu::KernelHeader header;
  ASSERT_FALSE(qemu::ReadKernelHeader(setup.data(), static_cast<uint32_t>(setup.size()), header));
  EXPECT_EQ(header.Protocol, 0x020F);
  EXPECT_EQ(header.InitrdAddressMax, 0x7FFFFFFFu);
  EXPECT_EQ(header.CommandLineMax, 2047u);
  EXPECT_EQ(header.PreferredAddress, 0x1000000u);
  EXPECT_EQ(header.InitSize, 0x3378000u);
}

// A spoiler may change the bytes or the size reported for them. It is a plain function pointer, so
// the lambdas cannot capture anything.
struct HeaderCase {
  const char* name;
  void (*spoil)(std::vector<uint8_t>& setup, uint32_t& size);
  const char* line;
};

// Each case spoils one thing in a setup that is otherwise accepted. A size of 0x26B is one byte
// short, as the header's last byte is at that offset. LoadedLow sets bit 7 and clears bit 0, so a
// check for loadflags being nonzero would not catch it.
const HeaderCase kRefusedHeaders[] = {
    {"SetupEndsBeforeTheHeaderDoes", [](std::vector<uint8_t>&, uint32_t& size) { size = 0x26B; },
     "qemurom: error kernel: setup is shorter than a setup header, bytes: 0x26b\n"},
    {"NoHdrSSignature", [](std::vector<uint8_t>& s, uint32_t&) { s[0x202] = 'h'; },
     "qemurom: error kernel: not a bzImage: the setup header has no HdrS signature\n"},
    {"NoBootFlag", [](std::vector<uint8_t>& s, uint32_t&) { s[0x1FE] = 0; },
     "qemurom: error kernel: not a bzImage: the setup header has no HdrS signature\n"},
    {"Protocol2_11", [](std::vector<uint8_t>& s, uint32_t&) { Put<uint16_t>(s, 0x206, 0x020B); },
     "qemurom: error kernel: boot protocol below 2.14, the first that takes the ACPI tables' "
     "address: 0x20b\n"},
    {"Protocol2_13", [](std::vector<uint8_t>& s, uint32_t&) { Put<uint16_t>(s, 0x206, 0x020D); },
     "qemurom: error kernel: boot protocol below 2.14, the first that takes the ACPI tables' "
     "address: 0x20d\n"},
    {"LoadedLow", [](std::vector<uint8_t>& s, uint32_t&) { s[0x211] = 0x80; },
     "qemurom: error kernel: not a bzImage: loadflags ask for a load below 1 MiB\n"},
};

class RefusedHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(RefusedHeader, IsRefusedWithItsMessage) {
  std::vector<uint8_t> setup = BzImageSetup();
  uint32_t size = static_cast<uint32_t>(setup.size());
  // Must come after the size is taken, since the spoiler may overwrite it.
  GetParam().spoil(setup, size);
  qemu::KernelHeader header;
  EXPECT_EQ(qemu_test::RefusalLine(qemu::ReadKernelHeader(setup.data(), size, header)),
            GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(SetupHeader, RefusedHeader, testing::ValuesIn(kRefusedHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

// The lowest protocol and the shortest size that are accepted, opposite the 2.13 and 0x26B cases
// refused above.
TEST(SetupHeader, TakesProtocol2_14AndTheExactHeaderLength) {
  std::vector<uint8_t> setup = BzImageSetup();
  Put<uint16_t>(setup, 0x206, 0x020E);
  qemu::KernelHeader header;
  EXPECT_FALSE(qemu::ReadKernelHeader(setup.data(), qemu::SetupHeaderEnd, header));
}

// QEMU's e820 of q35 with -m: RAM from 0, and the reserved range above 4 GiB.
std::vector<qemu::E820Entry> QemuE820(uint64_t ram) {
  return {{0, ram, qemu::E820Ram}, {0xFD00000000, 0x300000000, qemu::E820Reserved}};
}

qemu::KernelHeader CloudKernel() {
  const std::vector<uint8_t> setup = BzImageSetup();
  qemu::KernelHeader header;
  // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
  EXPECT_FALSE(qemu::ReadKernelHeader(setup.data(), static_cast<uint32_t>(setup.size()), header));
  return header;
}

qemu::HandoffError Plan(const std::vector<qemu::E820Entry>& e820, const qemu::KernelHeader& kernel,
                        uint32_t kernelSize, uint32_t initrdSize, qemu::MemoryPlan& plan) {
  return qemu::PlanMemory(e820.data(), static_cast<uint32_t>(e820.size()), kernel, kernelSize,
                          initrdSize, plan);
}

// With 128 MiB the reserved area takes the last MiB, from 0x7F00000. The initrd's 0x9A0001 bytes
// fill pages up to 0x9A1000, so it starts at 0x755F000, while the plan keeps the unrounded size.
TEST(MemoryPlan, PutsTheReservedAreaAtTheTopAndTheInitrdBelowIt) {
  qemu::MemoryPlan plan;
  ASSERT_FALSE(Plan(QemuE820(128 * MiB), CloudKernel(), 14198720, 0x9A0001, plan));
  EXPECT_EQ(plan.LowRamTop, 128 * MiB);
  EXPECT_EQ(plan.ReservedBase, 127 * MiB);
  EXPECT_EQ(plan.KernelEnd, 0x1000000u + 0x3378000u);
  EXPECT_EQ(plan.InitrdAddress, 0x7F00000u - 0x9A1000u);
  EXPECT_EQ(plan.InitrdSize, 0x9A0001u);
  EXPECT_GE(plan.InitrdAddress, plan.KernelEnd);
}

TEST(MemoryPlan, TheKernelsRangeIsItsFileWhenThatReachesFurther) {
  qemu::KernelHeader kernel = CloudKernel();
  // With this init_size the range from 16 MiB would end at 0x1100000. The file, loaded at 1 MiB,
  // reaches 0x100000 + 0x2F00000 = 0x3000000, and the further end counts.
  kernel.InitSize = 0x100000;
  qemu::MemoryPlan plan;
  ASSERT_FALSE(Plan(QemuE820(128 * MiB), kernel, 0x2F00000, 0, plan));
  EXPECT_EQ(plan.KernelEnd, 0x3000000u);
  // Without an initrd the address stays 0.
  EXPECT_EQ(plan.InitrdAddress, 0u);
}

TEST(MemoryPlan, RefusesMemoryTooSmallForKernelInitrdAndReservedArea) {
  const char* tooSmall = "qemurom: error memory: too small for the kernel, the initrd and the "
                         "reserved area; low RAM ends at 0x";
  qemu::MemoryPlan plan;
  // 69 MiB hold the kernel's range (to 0x4378000), the reserved area (from 0x4400000) and an
  // initrd of 0x88000 bytes between them, not a byte more.
  EXPECT_FALSE(Plan(QemuE820(69 * MiB), CloudKernel(), 14198720, 0x88000, plan));
  EXPECT_EQ(plan.InitrdAddress, plan.KernelEnd);
  // One more byte costs a whole page: 0x89000 below 0x4400000 is 0x4377000, inside the kernel's
  // range.
  EXPECT_EQ(
      qemu_test::RefusalLine(Plan(QemuE820(69 * MiB), CloudKernel(), 14198720, 0x88001, plan)),
      std::string(tooSmall) + "4500000\n");
  // Without an initrd the reserved area must still clear the kernel's range.
  EXPECT_EQ(qemu_test::RefusalLine(Plan(QemuE820(68 * MiB), CloudKernel(), 14198720, 0, plan)),
            std::string(tooSmall) + "4400000\n");
  // The reserved area never lies in the ROM's own RAM, which holds the HOB list the log comes
  // from, however small the kernel.
  qemu::KernelHeader tiny = CloudKernel();
  // The kernel's range now ends at 16 MiB, so it no longer decides the outcome and only the ROM's
  // own RAM, up to 64 MiB, is in the way.
  tiny.InitSize = 0;
  EXPECT_EQ(qemu_test::RefusalLine(Plan(QemuE820(64 * MiB), tiny, MiB, 0, plan)),
            std::string(tooSmall) + "4000000\n");
  // The area starts at exactly 64 MiB here; with 64 MiB of RAM it would start at 63.
  EXPECT_FALSE(Plan(QemuE820(65 * MiB), tiny, MiB, 0, plan));
  // Nor the initrd, which is copied while the ROM runs on its stack there.
  EXPECT_EQ(qemu_test::RefusalLine(Plan(QemuE820(128 * MiB), tiny, MiB, 63 * MiB + 1, plan)),
            std::string(tooSmall) + "8000000\n");
  // 63 MiB below the reserved area at 127 MiB end exactly on the 64 MiB limit, so the extra byte
  // above had no page left.
  EXPECT_FALSE(Plan(QemuE820(128 * MiB), tiny, MiB, 63 * MiB, plan));
  EXPECT_EQ(plan.InitrdAddress, 64 * MiB);
}

TEST(MemoryPlan, RefusesAnInitrdAboveInitrdAddrMax) {
  qemu::KernelHeader kernel = CloudKernel();
  // The last address allowed, one byte below 896 MiB.
  kernel.InitrdAddressMax = 0x37FFFFFF;
  qemu::MemoryPlan plan;
  EXPECT_EQ(qemu_test::RefusalLine(Plan(QemuE820(2048 * MiB), kernel, 14198720, MiB, plan)),
            "qemurom: error initrd: cannot lie below the kernel's initrd_addr_max 0x37ffffff\n");
  // The reserved area starts at 896 MiB, so the initrd's last byte is the highest one allowed.
  // With 2048 MiB the initrd would end at 2047 MiB, and the plan refuses that instead of searching
  // lower.
  EXPECT_FALSE(Plan(QemuE820(897 * MiB), kernel, 14198720, MiB, plan));
  EXPECT_EQ(plan.InitrdAddress + plan.InitrdSize - 1, 0x37FFFFFFu);
}

TEST(MemoryPlan, RefusesAMapWithoutRamAtOneMiB) {
  qemu::MemoryPlan plan;
  // RAM leaves a gap from 0xA0000 to 2 MiB, which covers the address where the kernel is loaded.
  const std::vector<qemu::E820Entry> e820 = {{0, 0xA0000, qemu::E820Ram},
                                             {0x200000, 128 * MiB, qemu::E820Ram}};
  EXPECT_EQ(qemu_test::RefusalLine(Plan(e820, CloudKernel(), 14198720, 0, plan)),
            "qemurom: error memory: etc/e820 lists no RAM at 1 MiB\n");
}

TEST(E820, LeavesOutTheLegacyRangeAndReservesTheArea) {
  const std::vector<qemu::E820Entry> qemuMap = {{0, 128 * MiB, qemu::E820Ram},
                                                {0xFD00000000, 0x300000000, qemu::E820Reserved},
                                                {0x100000000, 64 * MiB, qemu::E820Ram}};
  qemu::MemoryPlan plan;
  ASSERT_FALSE(Plan(qemuMap, CloudKernel(), 14198720, 0, plan));
  qemu::E820Entry map[8];
  ASSERT_EQ(qemu::BuildE820(qemuMap.data(), 3, plan, map, 8), 5u);
  // QEMU's first entry becomes three: RAM below 0xA0000, RAM from 1 MiB to the reserved area (127
  // - 1 = 126 MiB), and the area itself. The area is added last, so the map is not sorted by
  // address. RAM above 4 GiB passes through unchanged.
  const qemu::E820Entry expected[] = {{0, 0xA0000, qemu::E820Ram},
                                      {MiB, 126 * MiB, qemu::E820Ram},
                                      {0xFD00000000, 0x300000000, qemu::E820Reserved},
                                      {0x100000000, 64 * MiB, qemu::E820Ram},
                                      {127 * MiB, MiB, qemu::E820Reserved}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(map[i].Address, expected[i].Address);
    EXPECT_EQ(map[i].Length, expected[i].Length);
    EXPECT_EQ(map[i].Type, expected[i].Type);
  }
  // A map that does not fit is answered with 0, not cut short.
  EXPECT_EQ(qemu::BuildE820(qemuMap.data(), 3, plan, map, 4), 0u) << "more entries than room";
}

TEST(ZeroPage, HoldsTheHeaderAndWhatTheLoaderFillsIn) {
  const std::vector<uint8_t> setup = BzImageSetup();
  const qemu::E820Entry e820[] = {{0, 0xA0000, qemu::E820Ram},
                                  {127 * MiB, MiB, qemu::E820Reserved}};
  qemu::ZeroPageContents contents;
  contents.Setup = setup.data();
  contents.CommandLineAddress = 0x11000;
  contents.InitrdAddress = 0x7E05000;
  contents.InitrdSize = 1027991;
  contents.RsdpAddress = 0x7F00000;
  contents.E820 = e820;
  contents.E820Count = 2;
  uint8_t page[qemu::ZeroPageSize];
  // Filled with a nonzero byte first, so every zero checked below was written by BuildZeroPage.
  std::memset(page, 0xCC, sizeof(page));
  qemu::BuildZeroPage(page, contents);

  EXPECT_EQ(page[0x1EF], 0) << "the sentinel stays zero, so the kernel keeps every field";
  EXPECT_EQ(page[0x26B], 0x5A);
  EXPECT_EQ(page[0x26C], 0);
  EXPECT_EQ(Get<uint32_t>(page, 0x202), 0x53726448u);
  // The loader type that means no assigned loader number.
  EXPECT_EQ(page[0x210], 0xFF);
  EXPECT_EQ(Get<uint32_t>(page, 0x218), 0x7E05000u);
  EXPECT_EQ(Get<uint32_t>(page, 0x21C), 1027991u);
  EXPECT_EQ(Get<uint32_t>(page, 0x228), 0x11000u);
  // The setup held 0x12345678 here, so copying the header alone would not pass.
  EXPECT_EQ(Get<uint64_t>(page, 0x250), 0u) << "no setup_data is handed on";
  EXPECT_EQ(Get<uint64_t>(page, 0x070), 0x7F00000u);
  EXPECT_EQ(page[0x1E8], 2);
  EXPECT_EQ(std::memcmp(page + 0x2D0, e820, sizeof(e820)), 0);
  // The byte after the two entries must be clear, as must the page's last byte.
  EXPECT_EQ(page[0x2D0 + sizeof(e820)], 0);
  EXPECT_EQ(page[qemu::ZeroPageSize - 1], 0);
}

} // namespace
