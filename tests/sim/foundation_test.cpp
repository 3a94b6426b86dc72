// What only the simulator's PEI Foundation has, which the module's tests rely on: its answers to
// RegisterForShadow, fault injection, raw HOBs, poisoned memory, and the machine's in-place data
// and unclaimed addresses. PI's rules, which it shares with the ROM's, are tests/foundation's.
#include <cstring>
#include <vector>

#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif

#include "peim/core/running_from_memory.h"
#include "peim/platform/pei_access.h"
#include "pi/hob.h"
#include "tests/common/platform_fixture.h"
#include "tests/common/platform_join.h"

namespace {

constexpr EFI_GUID kPpiA = {0xAAAA0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr EFI_GUID kPpiB = {0xAAAA0002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};

using FoundationTest = PlatformTest;

TEST_F(FoundationTest, RegisterForShadowAnswersSuccessThenAlreadyStarted) {
  const sim::PeiServicesPtr services = foundation.Services();
  auto* handle = reinterpret_cast<EFI_PEI_FILE_HANDLE>(0x1000);
  EXPECT_EQ((*services)->RegisterForShadow(handle), EFI_SUCCESS);
  EXPECT_EQ((*services)->RegisterForShadow(handle), EFI_ALREADY_STARTED);
  foundation.SetRegisterForShadowAnswer(EFI_NOT_FOUND);
  EXPECT_EQ((*services)->RegisterForShadow(handle), EFI_NOT_FOUND);
}

TEST_F(FoundationTest, FaultInjectionFailsTheChosenCalls) {
  foundation.SetPoolFault([](size_t index, UINTN) { return index == 1; });
  EXPECT_NE(PeiAllocatePool(8), nullptr);
  EXPECT_EQ(PeiAllocatePool(8), nullptr);
  EXPECT_NE(PeiAllocatePool(8), nullptr);

  foundation.SetCreateHobFault([](size_t, UINT16 length) { return length > 100; });
  EXPECT_NE(AddGuidHob(kPpiA, 10), nullptr);
  EXPECT_EQ(AddGuidHob(kPpiA, 200), nullptr);
}

// Bytes of one HOB: type, length as given (whatever its real size), then body.
std::vector<uint8_t> RawHob(uint16_t type, uint16_t length, std::vector<uint8_t> body = {}) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(type),
                                static_cast<uint8_t>(type >> 8),
                                static_cast<uint8_t>(length),
                                static_cast<uint8_t>(length >> 8),
                                0,
                                0,
                                0,
                                0};
  for (uint8_t byte : body) {
    bytes.push_back(byte);
  }
  return bytes;
}

std::vector<uint8_t> RawGuidHob(const EFI_GUID& name, uint16_t length, size_t data = 4) {
  std::vector<uint8_t> body(sizeof(EFI_GUID) + data, 0x5A);
  std::memcpy(body.data(), &name, sizeof(EFI_GUID));
  return RawHob(EFI_HOB_TYPE_GUID_EXTENSION, length, body);
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> bytes;
  for (const auto& part : parts) {
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  return bytes;
}

struct RawListCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool module_finds_it; // the module's walk reaches the GUID HOB named kPpiA
  size_t hobs_seen;     // HOBs of the foundation's own walk, PHIT and end included
};

class RawHobList : public FoundationTest, public ::testing::WithParamInterface<RawListCase> {};

// Raw bytes reach the module as they are; the foundation's own walk takes only the HOBs of them
// that the HOB list reader accepts, up to the first it refuses, and still reaches what is built
// after them.
TEST_P(RawHobList, ReachesTheModuleAndLeavesTheFoundationsWalkWhole) {
  const RawListCase& c = GetParam();
  ASSERT_TRUE(foundation.AppendRawHobs(c.bytes));
  EXPECT_EQ(FindGuidHob(kPpiA) != nullptr, c.module_finds_it);
  EXPECT_EQ(foundation.Hobs().size(), c.hobs_seen);
  EXPECT_NE(AddGuidHob(kPpiB, 2), nullptr);
  EXPECT_EQ(foundation.GuidHobs(PlatformGuid(kPpiB)).size(), 1u);
  EXPECT_EQ(foundation.Hobs().back()->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
}

INSTANTIATE_TEST_SUITE_P(
    Structures, RawHobList,
    ::testing::Values(
        RawListCase{"WellFormed", RawGuidHob(kPpiA, 28), true, 3},
        RawListCase{"Empty", {}, false, 2},
        RawListCase{"ZeroLengthFirst", Join({RawHob(1, 0), RawGuidHob(kPpiA, 28)}), false, 2},
        RawListCase{"EarlyEndMarker",
                    Join({RawHob(EFI_HOB_TYPE_END_OF_HOB_LIST, 8), RawGuidHob(kPpiA, 28)}), false,
                    4},
        RawListCase{"GuidHobShorterThanItsName", Join({RawGuidHob(kPpiB, 16, 0)}), false, 2},
        RawListCase{"LengthPastTheBytes", RawGuidHob(kPpiA, 29), true, 2},
        RawListCase{"LengthBelowAHeader", Join({RawHob(1, 7), RawGuidHob(kPpiA, 28)}), false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
TEST_F(FoundationTest, MemoryPastTheListAndPastEachPoolBufferIsPoisoned) {
  auto* end = reinterpret_cast<const uint8_t*>(foundation.Hobs().back());
  EXPECT_FALSE(__asan_address_is_poisoned(end + 7));
  EXPECT_TRUE(__asan_address_is_poisoned(end + 8));
  auto* buffer = static_cast<const uint8_t*>(PeiAllocatePool(5));
  ASSERT_NE(buffer, nullptr);
  EXPECT_FALSE(__asan_address_is_poisoned(buffer + 4));
  EXPECT_TRUE(__asan_address_is_poisoned(buffer + 5));
}
#endif

TEST_F(FoundationTest, ModuleDataWrittenInPlaceIsAFaultAndDoesNotPersist) {
  linked_module::RunDispatch(sim::DispatchPass::InPlace, machine, [] { RunningFromMemory = 1; });
  EXPECT_EQ(RunningFromMemory, 0);
  ASSERT_EQ(machine.Faults().size(), 1u);

  linked_module::RunDispatch(sim::DispatchPass::Memory, machine, [] { RunningFromMemory = 1; });
  EXPECT_EQ(RunningFromMemory, 1);
  EXPECT_EQ(machine.Faults().size(), 1u);
}

TEST_F(FoundationTest, UnclaimedAddressesReadAllOnesAndAreTraced) {
  machine.StartTrace();
  EXPECT_EQ(machine.Read(0x12345678, 4), 0xFFFFFFFFu);
  ASSERT_EQ(machine.Trace().size(), 1u);
  EXPECT_TRUE(machine.Trace()[0].unclaimed);
}

} // namespace
