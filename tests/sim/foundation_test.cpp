// Contracts of the simulated PEI Foundation that the module's tests rely on.
#include <vector>

#include "peim/core/running_from_memory.h"
#include "peim/platform/pei_access.h"
#include "pi/hob.h"
#include "tests/common/platform_fixture.h"
#include "tests/common/platform_join.h"

namespace {

constexpr EFI_GUID kPpiA = {0xAAAA0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr EFI_GUID kPpiB = {0xAAAA0002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};

std::vector<int> g_events;

EFI_STATUS EFIAPI NotifyOne(EFI_PEI_SERVICES**, EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  g_events.push_back(1);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NotifyTwo(EFI_PEI_SERVICES**, EFI_PEI_NOTIFY_DESCRIPTOR*, void* ppi) {
  g_events.push_back(*static_cast<const int*>(ppi));
  return EFI_SUCCESS;
}

class FoundationTest : public PlatformTest {
protected:
  FoundationTest() { g_events.clear(); }
};

TEST_F(FoundationTest, NotificationsRunInsideInstallPpiInRegistrationOrder) {
  static const EFI_PEI_NOTIFY_DESCRIPTOR notify[] = {
      {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK, &kPpiA, NotifyOne},
      {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &kPpiA,
       NotifyTwo}};
  static const int payload = 42;
  static const EFI_PEI_PPI_DESCRIPTOR ppi = {
      EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &kPpiA, &payload};
  ASSERT_EQ(PeiNotifyPpi(notify), EFI_SUCCESS);
  EXPECT_TRUE(g_events.empty());
  g_events.push_back(0);
  ASSERT_EQ(PeiInstallPpi(&ppi), EFI_SUCCESS);
  g_events.push_back(99);
  EXPECT_EQ(g_events, (std::vector<int>{0, 1, 42, 99}));

  void* found = nullptr;
  EXPECT_EQ(PeiLocatePpi(kPpiA, &found), EFI_SUCCESS);
  EXPECT_EQ(found, &payload);
  EXPECT_EQ(PeiLocatePpi(kPpiB, &found), EFI_NOT_FOUND);
}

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

TEST_F(FoundationTest, HobListStartsWithPhitAndEndsWithEndOfList) {
  AddGuidHob(kPpiA, 3);
  const auto hobs = foundation.Hobs();
  ASSERT_EQ(hobs.size(), 3u);
  EXPECT_EQ(hobs.front()->HobType, pi::EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(hobs[1]->HobLength, 27);
  EXPECT_EQ(hobs.back()->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
}

TEST(FoundationRoundingTest, RoundedHobLengthsAreMultiplesOfEight) {
  sim::Machine machine;
  sim::MachineBinding binding{machine};
  sim::FoundationOptions options;
  options.round_hob_lengths = true;
  sim::PeiFoundation foundation{machine, options};
  AddGuidHob(kPpiA, 3);
  EXPECT_EQ(foundation.GuidHobs(PlatformGuid(kPpiA)).at(0).hob->Header.HobLength, 32);
}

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
