// PI's rules for a PEI Foundation, one table run over every foundation built on the core: the QEMU
// ROM's and the simulator's (also with rounded HOB lengths). A rule that does not hold for a
// foundation by its design (rounding, where pool lives) is skipped there with the reason, never
// copied. Every call goes through the services table, as a module makes it.

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "formats/hob_list.h"
#include "foundation/efiapi.h"
#include "pi/hob.h"
#include "pi/pei_services.h"
#include "tests/foundation/foundation_subjects.h"

namespace foundation_test {
namespace {

// Each rule is a function that takes a Subject, and kRules lists it with the condition under which
// it applies. PiRules.Hold runs the rows against each foundation: it makes a new Subject, skips
// the row if its condition is false, and otherwise calls the function. The functions reach the
// foundation through thin wrappers over the services table and read its HOB list back with
// HobListReader. Notification functions report through the global events vector, which is emptied
// before each row. A row can therefore rely on nothing that another row has set up.
constexpr pi::Uintn kPpi = pi::EFI_PEI_PPI_DESCRIPTOR_PPI;
constexpr pi::Uintn kCallback = pi::EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK;
constexpr pi::Uintn kDispatch = pi::EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH;
// Set on the last entry of a list, which carries no count; without it a service would read on past
// the array.
constexpr pi::Uintn kLast = pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;

// The two differ in their last byte alone, so a comparison that stops short of all 16 bytes takes
// one for the other.
constexpr pi::Guid kGuidA{0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
constexpr pi::Guid kGuidB{0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 5}};
// The values are never used. Each address serves as the interface pointer of a PPI and tells a row
// which one it was given.
int interface_a1, interface_a2, interface_a3, interface_b;

// What the notification functions saw, in the order they ran, with markers the rows put between
// the calls.
struct Event {
  const void* ppi;
  // Null for a marker and in the events of LocateB and ArmAnother, which tells these from
  // Record's.
  const pi::EFI_PEI_NOTIFY_DESCRIPTOR* descriptor;
  pi::EFI_PEI_SERVICES** services;
};
std::vector<Event> events;
// A marker between two calls shows on which side of it a callback ran.
void Mark(int& marker) {
  events.push_back({&marker, nullptr, nullptr});
}
int before_install, after_install;

// The foundation calls this through a descriptor, so it needs the EFI calling convention. It
// always returns success and leaves the judging to the row.
pi::Status FOUNDATION_EFIAPI Record(pi::EFI_PEI_SERVICES** services,
                                    pi::EFI_PEI_NOTIFY_DESCRIPTOR* descriptor, void* ppi) {
  events.push_back({ppi, descriptor, services});
  return pi::EFI_SUCCESS;
}

// The calls through the table, as a module makes them.
pi::Status Install(Subject& s, const pi::EFI_PEI_PPI_DESCRIPTOR* list) {
  return (*s.Services())->InstallPpi(s.Services(), list);
}
pi::Status Notify(Subject& s, const pi::EFI_PEI_NOTIFY_DESCRIPTOR* list) {
  return (*s.Services())->NotifyPpi(s.Services(), list);
}
pi::Status Locate(Subject& s, const pi::Guid* guid, pi::Uintn instance,
                  pi::EFI_PEI_PPI_DESCRIPTOR** descriptor, void** ppi) {
  return (*s.Services())->LocatePpi(s.Services(), guid, instance, descriptor, ppi);
}
bool Installed(Subject& s, const pi::Guid& guid) {
  void* ppi = nullptr;
  return Locate(s, &guid, 0, nullptr, &ppi) == pi::EFI_SUCCESS;
}
pi::Status CreateHob(Subject& s, uint16_t type, uint16_t length, void** hob) {
  return (*s.Services())->CreateHob(s.Services(), type, length, hob);
}
pi::Status AllocatePool(Subject& s, pi::Uintn size, void** buffer) {
  return (*s.Services())->AllocatePool(s.Services(), size, buffer);
}
const pi::EFI_HOB_HANDOFF_INFO_TABLE* Phit(Subject& s) {
  void* list = nullptr;
  EXPECT_EQ((*s.Services())->GetHobList(s.Services(), &list), pi::EFI_SUCCESS);
  return static_cast<const pi::EFI_HOB_HANDOFF_INFO_TABLE*>(list);
}
uint32_t ListLength(Subject& s) {
  const pi::EFI_HOB_HANDOFF_INFO_TABLE* phit = Phit(s);
  // EfiEndOfHobList is the address of the end HOB itself, so that HOB's 8 bytes are added: a new
  // list is 56 + 8 = 64 bytes long.
  return static_cast<uint32_t>(phit->EfiEndOfHobList + sizeof(pi::EFI_HOB_GENERIC_HEADER) -
                               reinterpret_cast<uintptr_t>(phit));
}
// The list read back with the HOB list reader; a list the reader refuses fails the row.
std::vector<formats::Hob> ReadList(Subject& s) {
  // The reader gets the list's own length and no more, so it cannot run on past the place where
  // the PHIT puts the end HOB. The PHIT and the end HOB are part of the result, which makes 2 for
  // a list with nothing added.
  formats::HobListReader reader(Phit(s), ListLength(s));
  std::vector<formats::Hob> hobs;
  for (formats::Hob hob; reader.Next(hob);) {
    hobs.push_back(hob);
  }
  EXPECT_TRUE(reader.Ended()) << "refused at " << reader.Error().Offset << ": "
                              << formats::HobProblemText(reader.Error().Problem);
  return hobs;
}

// --- The PPI database ---

void InstallPpiInstallsTheWholeListAndLocatePpiFindsEachInstance(Subject& s) {
  // B stands between the two As because instances count only PPIs with the GUID asked for:
  // instance 1 of A is list[2]. The descriptors handed back have to be these very entries and not
  // copies, so a list must stay in place for as long as it is installed.
  const pi::EFI_PEI_PPI_DESCRIPTOR list[] = {{kPpi, &kGuidA, &interface_a1},
                                             {kPpi, &kGuidB, &interface_b},
                                             {kPpi | kLast, &kGuidA, &interface_a2}};
  ASSERT_EQ(Install(s, list), pi::EFI_SUCCESS);
  struct Case {
    const pi::Guid* guid;
    pi::Uintn instance;
    pi::Status status;
    const void* ppi;
    const pi::EFI_PEI_PPI_DESCRIPTOR* descriptor;
  };
  const Case cases[] = {{&kGuidA, 0, pi::EFI_SUCCESS, &interface_a1, &list[0]},
                        {&kGuidA, 1, pi::EFI_SUCCESS, &interface_a2, &list[2]},
                        {&kGuidA, 2, pi::EFI_NOT_FOUND, nullptr, nullptr},
                        {&kGuidB, 0, pi::EFI_SUCCESS, &interface_b, &list[1]},
                        {&kGuidB, 1, pi::EFI_NOT_FOUND, nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instance);
    void* ppi = nullptr;
    pi::EFI_PEI_PPI_DESCRIPTOR* descriptor = nullptr;
    EXPECT_EQ(Locate(s, c.guid, c.instance, &descriptor, &ppi), c.status);
    EXPECT_EQ(ppi, c.ppi);
    EXPECT_EQ(descriptor, c.descriptor);
  }
  void* ppi = nullptr;
  EXPECT_EQ(Locate(s, &kGuidB, 0, nullptr, &ppi), pi::EFI_SUCCESS) << "the descriptor is optional";
  EXPECT_EQ(ppi, &interface_b);
}

void LocatePpiRefusesANullGuidOrPpiPointer(Subject& s) {
  // Installed so that the lookups below could succeed; without it EFI_NOT_FOUND would be a fair
  // answer too.
  const pi::EFI_PEI_PPI_DESCRIPTOR ppi{kPpi | kLast, &kGuidA, &interface_a1};
  ASSERT_EQ(Install(s, &ppi), pi::EFI_SUCCESS);
  void* found = nullptr;
  pi::EFI_PEI_PPI_DESCRIPTOR* descriptor = nullptr;
  EXPECT_EQ(Locate(s, nullptr, 0, &descriptor, &found), pi::EFI_INVALID_PARAMETER);
  EXPECT_EQ(Locate(s, &kGuidA, 0, &descriptor, nullptr), pi::EFI_INVALID_PARAMETER);
  EXPECT_EQ(descriptor, nullptr);
}

void InstallPpiRefusesAListWithAFaultyEntryAndInstallsNoneOfIt(Subject& s) {
  // Only the second entry is faulty in each array. A foundation that installed entries while
  // checking them would leave A behind, and Installed would find it.
  const pi::EFI_PEI_PPI_DESCRIPTOR notify_flags[] = {{kPpi, &kGuidA, &interface_a1},
                                                     {kCallback | kLast, &kGuidB, &interface_b}};
  const pi::EFI_PEI_PPI_DESCRIPTOR no_guid[] = {{kPpi, &kGuidA, &interface_a1},
                                                {kPpi | kLast, nullptr, &interface_b}};
  // The cast gives the null the pointer type the arrays decay to; a plain nullptr would leave the
  // braces without a common type.
  for (const pi::EFI_PEI_PPI_DESCRIPTOR* list :
       {notify_flags, no_guid, static_cast<const pi::EFI_PEI_PPI_DESCRIPTOR*>(nullptr)}) {
    EXPECT_EQ(Install(s, list), pi::EFI_INVALID_PARAMETER);
    EXPECT_FALSE(Installed(s, kGuidA));
  }
}

void InstallPpiRefusesAListBeyondItsCapacityAndInstallsNoneOfIt(Subject& s) {
  // Fills all slots but one, and with B, so that A is still absent. Each element is a list of its
  // own. The vector must not grow afterwards, as that would move descriptors already installed.
  std::vector<pi::EFI_PEI_PPI_DESCRIPTOR> singles(s.PpiCapacity() - 1,
                                                  {kPpi | kLast, &kGuidB, &interface_b});
  for (const pi::EFI_PEI_PPI_DESCRIPTOR& single : singles) {
    ASSERT_EQ(Install(s, &single), pi::EFI_SUCCESS);
  }
  // Two entries for one free slot are refused together. That the second is then accepted alone
  // shows that the refusal did not use up the slot.
  const pi::EFI_PEI_PPI_DESCRIPTOR two[] = {{kPpi, &kGuidA, &interface_a1},
                                            {kPpi | kLast, &kGuidA, &interface_a2}};
  EXPECT_EQ(Install(s, two), pi::EFI_OUT_OF_RESOURCES);
  EXPECT_FALSE(Installed(s, kGuidA));
  EXPECT_EQ(Install(s, &two[1]), pi::EFI_SUCCESS);
  EXPECT_TRUE(Installed(s, kGuidA));
}

void CallbacksRunInsideInstallPpiInRegistrationOrder(Subject& s) {
  // Both entries name Record, so the order can be read only from the descriptor in each event.
  const pi::EFI_PEI_NOTIFY_DESCRIPTOR notify[] = {{kCallback, &kGuidA, Record},
                                                  {kCallback | kLast, &kGuidA, Record}};
  ASSERT_EQ(Notify(s, notify), pi::EFI_SUCCESS);
  EXPECT_TRUE(events.empty());
  const pi::EFI_PEI_PPI_DESCRIPTOR ppi{kPpi | kLast, &kGuidA, &interface_a1};
  Mark(before_install);
  ASSERT_EQ(Install(s, &ppi), pi::EFI_SUCCESS);
  Mark(after_install);
  // Both callbacks fall between the markers, so they ran before InstallPpi returned and not at
  // some later point.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].ppi, &before_install);
  for (int i : {1, 2}) {
    EXPECT_EQ(events[i].ppi, &interface_a1);
    EXPECT_EQ(events[i].descriptor, &notify[i - 1]);
    EXPECT_EQ(events[i].services, const_cast<pi::EFI_PEI_SERVICES**>(s.Services()));
  }
  EXPECT_EQ(events[3].ppi, &after_install);
}

// Calls back into the database while InstallPpi is still running, and records B only if it is
// found.
pi::Status FOUNDATION_EFIAPI LocateB(pi::EFI_PEI_SERVICES** services,
                                     pi::EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  void* ppi = nullptr;
  // A notification function gets the table without const, while the services ask for it with
  // const.
  const auto** table = const_cast<const pi::EFI_PEI_SERVICES**>(services);
  if ((*table)->LocatePpi(table, &kGuidB, 0, nullptr, &ppi) == pi::EFI_SUCCESS) {
    events.push_back({ppi, nullptr, services});
  }
  return pi::EFI_SUCCESS;
}

void ACallbackFindsTheWholeListInstalled(Subject& s) {
  // Armed for A, the first entry, but looks for B, the second. If each entry were announced as
  // soon as it was installed, B would be missing and events would stay empty.
  const pi::EFI_PEI_NOTIFY_DESCRIPTOR notify{kCallback | kLast, &kGuidA, LocateB};
  ASSERT_EQ(Notify(s, &notify), pi::EFI_SUCCESS);
  const pi::EFI_PEI_PPI_DESCRIPTOR list[] = {{kPpi, &kGuidA, &interface_a1},
                                             {kPpi | kLast, &kGuidB, &interface_b}};
  ASSERT_EQ(Install(s, list), pi::EFI_SUCCESS);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].ppi, &interface_b);
}

void NotifyPpiRunsACallbackForEachPpiAlreadyInstalled(Subject& s) {
  // The B in between must not trigger the callback, so three PPIs give two events, in the order of
  // the list.
  const pi::EFI_PEI_PPI_DESCRIPTOR installed[] = {{kPpi, &kGuidA, &interface_a1},
                                                  {kPpi, &kGuidB, &interface_b},
                                                  {kPpi | kLast, &kGuidA, &interface_a2}};
  ASSERT_EQ(Install(s, installed), pi::EFI_SUCCESS);
  const pi::EFI_PEI_NOTIFY_DESCRIPTOR notify{kCallback | kLast, &kGuidA, Record};
  ASSERT_EQ(Notify(s, &notify), pi::EFI_SUCCESS);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].ppi, &interface_a1);
  EXPECT_EQ(events[1].ppi, &interface_a2);
  EXPECT_EQ(events[1].descriptor, &notify);

  // From here on InstallPpi announces only what it adds: B matches no notification, and the third
  // A gives one more event, not three.
  const pi::EFI_PEI_PPI_DESCRIPTOR other{kPpi | kLast, &kGuidB, &interface_b};
  ASSERT_EQ(Install(s, &other), pi::EFI_SUCCESS);
  EXPECT_EQ(events.size(), 2u);
  const pi::EFI_PEI_PPI_DESCRIPTOR later{kPpi | kLast, &kGuidA, &interface_a3};
  ASSERT_EQ(Install(s, &later), pi::EFI_SUCCESS);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].ppi, &interface_a3);
}

// At namespace scope because the registration lasts beyond ArmAnother's return; a local descriptor
// would be gone by then.
const pi::EFI_PEI_NOTIFY_DESCRIPTOR kArmedInsideACallback{kCallback | kLast, &kGuidA, Record};

// Records before it registers, so its own event comes ahead of the one its NotifyPpi call brings
// about.
pi::Status FOUNDATION_EFIAPI ArmAnother(pi::EFI_PEI_SERVICES** services,
                                        pi::EFI_PEI_NOTIFY_DESCRIPTOR*, void* ppi) {
  events.push_back({ppi, nullptr, services});
  const auto** table = const_cast<const pi::EFI_PEI_SERVICES**>(services);
  return (*table)->NotifyPpi(table, &kArmedInsideACallback);
}

// The PPI is already in the database when ArmAnother runs. If NotifyPpi ran the new callback at
// once and InstallPpi then reached it again in its own pass, there would be three events; if each
// left it to the other, there would be one. Two are wanted.
void ANotificationArmedInsideACallbackRunsOnceForThePpiBeingInstalled(Subject& s) {
  const pi::EFI_PEI_NOTIFY_DESCRIPTOR notify{kCallback | kLast, &kGuidA, ArmAnother};
  ASSERT_EQ(Notify(s, &notify), pi::EFI_SUCCESS);
  const pi::EFI_PEI_PPI_DESCRIPTOR ppi{kPpi | kLast, &kGuidA, &interface_a1};
  ASSERT_EQ(Install(s, &ppi), pi::EFI_SUCCESS);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].descriptor, nullptr); // ArmAnother
  EXPECT_EQ(events[1].descriptor, &kArmedInsideACallback);
  EXPECT_EQ(events[1].ppi, &interface_a1);
}

// Covers both occasions on which a callback would run: the first A is there when NotifyPpi is
// called, and the second arrives afterwards. Neither call may run Record, though the registration
// itself succeeds.
void ADispatchNotificationIsKeptButNeverRunByTheDatabase(Subject& s) {
  const pi::EFI_PEI_PPI_DESCRIPTOR first{kPpi | kLast, &kGuidA, &interface_a1};
  ASSERT_EQ(Install(s, &first), pi::EFI_SUCCESS);
  const pi::EFI_PEI_NOTIFY_DESCRIPTOR notify{kDispatch | kLast, &kGuidA, Record};
  ASSERT_EQ(Notify(s, &notify), pi::EFI_SUCCESS);
  const pi::EFI_PEI_PPI_DESCRIPTOR second{kPpi | kLast, &kGuidA, &interface_a2};
  ASSERT_EQ(Install(s, &second), pi::EFI_SUCCESS);
  EXPECT_TRUE(events.empty());
}

void NotifyPpiRefusesAListWithAFaultyEntryAndRegistersNoneOfIt(Subject& s) {
  // Each array has a valid first entry and a fault in the second: the flags of a PPI, no function,
  // or no GUID.
  const pi::EFI_PEI_NOTIFY_DESCRIPTOR ppi_flags[] = {{kCallback, &kGuidA, Record},
                                                     {kPpi | kLast, &kGuidA, Record}};
  const pi::EFI_PEI_NOTIFY_DESCRIPTOR no_function[] = {{kCallback, &kGuidA, Record},
                                                       {kCallback | kLast, &kGuidA, nullptr}};
  const pi::EFI_PEI_NOTIFY_DESCRIPTOR no_guid[] = {{kCallback, &kGuidA, Record},
                                                   {kCallback | kLast, nullptr, Record}};
  for (const pi::EFI_PEI_NOTIFY_DESCRIPTOR* list :
       {ppi_flags, no_function, no_guid,
        static_cast<const pi::EFI_PEI_NOTIFY_DESCRIPTOR*>(nullptr)}) {
    EXPECT_EQ(Notify(s, list), pi::EFI_INVALID_PARAMETER);
  }
  const pi::EFI_PEI_PPI_DESCRIPTOR ppi{kPpi | kLast, &kGuidA, &interface_a1};
  ASSERT_EQ(Install(s, &ppi), pi::EFI_SUCCESS);
  EXPECT_TRUE(events.empty()) << "the valid first entry of a refused list was registered";
}

void NotifyPpiRefusesAListBeyondItsCapacityAndRegistersNoneOfIt(Subject& s) {
  // B takes all slots but one, and these callbacks stay silent because the row installs only A.
  std::vector<pi::EFI_PEI_NOTIFY_DESCRIPTOR> singles(s.NotificationCapacity() - 1,
                                                     {kCallback | kLast, &kGuidB, Record});
  for (const pi::EFI_PEI_NOTIFY_DESCRIPTOR& single : singles) {
    ASSERT_EQ(Notify(s, &single), pi::EFI_SUCCESS);
  }
  const pi::EFI_PEI_NOTIFY_DESCRIPTOR two[] = {{kCallback, &kGuidA, Record},
                                               {kCallback | kLast, &kGuidA, Record}};
  EXPECT_EQ(Notify(s, two), pi::EFI_OUT_OF_RESOURCES);
  const pi::EFI_PEI_PPI_DESCRIPTOR ppi{kPpi | kLast, &kGuidA, &interface_a1};
  ASSERT_EQ(Install(s, &ppi), pi::EFI_SUCCESS);
  EXPECT_TRUE(events.empty());
  // The free slot is still there. A is installed by now, so registering runs the callback at once,
  // which gives the one event.
  EXPECT_EQ(Notify(s, &two[1]), pi::EFI_SUCCESS);
  EXPECT_EQ(events.size(), 1u);
}

// --- The HOB list and pool ---

void TheHobListBeginsWithThePhitOfThisBootAndEnds(Subject& s) {
  // A new list has the PHIT at the bottom of its memory, the end HOB 56 bytes up, and free memory
  // from 64 bytes up to the top.
  const pi::EFI_HOB_HANDOFF_INFO_TABLE* phit = Phit(s);
  ASSERT_NE(phit, nullptr);
  EXPECT_EQ(phit->Header.HobType, pi::EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(phit->Header.HobLength, sizeof(*phit));
  EXPECT_EQ(phit->Version, pi::EFI_HOB_HANDOFF_TABLE_VERSION);
  EXPECT_EQ(phit->BootMode, Subject::kBootMode);
  EXPECT_EQ(phit->EfiMemoryBottom, reinterpret_cast<uintptr_t>(phit));
  EXPECT_EQ(phit->EfiMemoryTop - phit->EfiMemoryBottom, Subject::kHobMemory);
  EXPECT_EQ(phit->EfiEndOfHobList, phit->EfiMemoryBottom + sizeof(*phit));
  EXPECT_EQ(phit->EfiFreeMemoryBottom, phit->EfiEndOfHobList + sizeof(pi::EFI_HOB_GENERIC_HEADER));
  EXPECT_EQ(phit->EfiFreeMemoryTop, phit->EfiMemoryTop);
  const std::vector<formats::Hob> hobs = ReadList(s);
  ASSERT_EQ(hobs.size(), 2u);
  EXPECT_EQ(hobs[1].Type, pi::EFI_HOB_TYPE_END_OF_HOB_LIST);

  pi::BootMode mode = 0;
  EXPECT_EQ((*s.Services())->GetBootMode(s.Services(), &mode), pi::EFI_SUCCESS);
  EXPECT_EQ(mode, Subject::kBootMode);
  EXPECT_EQ((*s.Services())->GetBootMode(s.Services(), nullptr), pi::EFI_INVALID_PARAMETER);
  EXPECT_EQ((*s.Services())->GetHobList(s.Services(), nullptr), pi::EFI_INVALID_PARAMETER);
}

void CreateHobBuildsEachHobBeforeTheEndOfTheList(Subject& s) {
  void* first = nullptr;
  void* second = nullptr;
  // Both lengths are multiples of 8, so the addresses below are the same whether or not the
  // foundation rounds.
  ASSERT_EQ(CreateHob(s, pi::EFI_HOB_TYPE_GUID_EXTENSION, 32, &first), pi::EFI_SUCCESS);
  ASSERT_EQ(CreateHob(s, pi::EFI_HOB_TYPE_MEMORY_ALLOCATION, 48, &second), pi::EFI_SUCCESS);
  EXPECT_EQ(second, static_cast<uint8_t*>(first) + 32);
  const std::vector<formats::Hob> hobs = ReadList(s);
  ASSERT_EQ(hobs.size(), 4u);
  EXPECT_EQ(hobs[1].Bytes, first);
  EXPECT_EQ(hobs[1].Type, pi::EFI_HOB_TYPE_GUID_EXTENSION);
  EXPECT_EQ(hobs[2].Bytes, second);
  EXPECT_EQ(hobs[2].Type, pi::EFI_HOB_TYPE_MEMORY_ALLOCATION);
  EXPECT_EQ(hobs[3].Bytes, static_cast<uint8_t*>(second) + 48);
  // The end HOB has moved up twice, and the PHIT's field has to have moved with it.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(hobs[3].Bytes), Phit(s)->EfiEndOfHobList);
}

struct LengthCase {
  uint16_t asked;
  pi::Status status;
  // The length expected in the header; not looked at when the request is refused.
  uint16_t built;
};

// The HOBs of one table pile up in the same list, so each case is measured by how far the list
// grew. A refused request must not change its length.
void CheckBuiltLengths(Subject& s, const std::vector<LengthCase>& cases) {
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.asked);
    const uint32_t before = ListLength(s);
    void* hob = nullptr;
    ASSERT_EQ(CreateHob(s, pi::EFI_HOB_TYPE_GUID_EXTENSION, c.asked, &hob), c.status);
    if (c.status != pi::EFI_SUCCESS) {
      EXPECT_EQ(ListLength(s), before);
      continue;
    }
    EXPECT_EQ(static_cast<const pi::EFI_HOB_GENERIC_HEADER*>(hob)->HobLength, c.built);
    EXPECT_EQ(ListLength(s), before + c.built);
  }
}

// 8 is a bare header, the least there is. After the HOBs of 9 and 27 bytes the next one starts
// unaligned, and the list must still grow by exactly what was asked.
void CreateHobBuildsTheExactLengthAsked(Subject& s) {
  CheckBuiltLengths(s, {{8, pi::EFI_SUCCESS, 8},
                        {9, pi::EFI_SUCCESS, 9},
                        {27, pi::EFI_SUCCESS, 27},
                        {4095, pi::EFI_SUCCESS, 4095}});
}

// The next multiple of 8 is (length + 7) & ~7, so 9 gives 16 and 4095 gives 4096. 0xFFF9 would
// give 0x10000, which a 16-bit length cannot hold; 0xFFF8 is the largest length that can be built.
void CreateHobRoundsLengthsUpTo8AndRefusesWhatCannotBeRounded(Subject& s) {
  CheckBuiltLengths(s, {{8, pi::EFI_SUCCESS, 8},
                        {9, pi::EFI_SUCCESS, 16},
                        {24, pi::EFI_SUCCESS, 24},
                        {31, pi::EFI_SUCCESS, 32},
                        {4095, pi::EFI_SUCCESS, 4096},
                        {0xFFF9, pi::EFI_INVALID_PARAMETER, 0},
                        {0xFFFF, pi::EFI_INVALID_PARAMETER, 0}});
}

void CreateHobRefusesARequestWithoutRoomForItsHeaderOrAnswer(Subject& s) {
  const uint32_t before = ListLength(s);
  void* hob = nullptr;
  // Rounding would turn 7 into a valid 8, so the length has to be checked as it was asked, before
  // it is rounded.
  EXPECT_EQ(CreateHob(s, pi::EFI_HOB_TYPE_GUID_EXTENSION, 7, &hob), pi::EFI_INVALID_PARAMETER);
  EXPECT_EQ(CreateHob(s, pi::EFI_HOB_TYPE_GUID_EXTENSION, 0, &hob), pi::EFI_INVALID_PARAMETER);
  EXPECT_EQ(CreateHob(s, pi::EFI_HOB_TYPE_GUID_EXTENSION, 8, nullptr), pi::EFI_INVALID_PARAMETER);
  EXPECT_EQ(hob, nullptr);
  EXPECT_EQ(ListLength(s), before);
}

void CreateHobRefusesAHobThatDoesNotFitAndKeepsTheList(Subject& s) {
  void* hob = nullptr;
  // ListLength already counts the end HOB, which only moves up, so all the rest can go to one HOB.
  // The casts below keep the value only while the rest stays under 64 KiB.
  const uint32_t room = Subject::kHobMemory - ListLength(s);
  // The request that is one byte too long comes first: its refusal must leave the whole of the
  // room to the next call.
  ASSERT_EQ(CreateHob(s, pi::EFI_HOB_TYPE_GUID_EXTENSION, static_cast<uint16_t>(room + 1), &hob),
            pi::EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(CreateHob(s, pi::EFI_HOB_TYPE_GUID_EXTENSION, static_cast<uint16_t>(room), &hob),
            pi::EFI_SUCCESS);
  EXPECT_EQ(ListLength(s), Subject::kHobMemory);
  EXPECT_EQ(CreateHob(s, pi::EFI_HOB_TYPE_GUID_EXTENSION, 8, &hob), pi::EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(ReadList(s).size(), 3u);
}

void AllocatePoolGivesBuffersOfTheirOwn(Subject& s) {
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(AllocatePool(s, 13, &first), pi::EFI_SUCCESS);
  ASSERT_EQ(AllocatePool(s, 13, &second), pi::EFI_SUCCESS);
  // The second buffer is written last, so if it overlapped the end of the first, byte 12 would
  // read back as 0x22.
  std::memset(first, 0x11, 13);
  std::memset(second, 0x22, 13);
  EXPECT_EQ(static_cast<uint8_t*>(first)[12], 0x11);
  EXPECT_GE(static_cast<uint8_t*>(second) - static_cast<uint8_t*>(first), 13);
  EXPECT_EQ(AllocatePool(s, 8, nullptr), pi::EFI_INVALID_PARAMETER);
  void* huge = nullptr;
  EXPECT_EQ(AllocatePool(s, pi::Uintn{1} << 30, &huge), pi::EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(huge, nullptr);
}

void PoolLiesInAMemoryPoolHob(Subject& s) {
  void* buffer = nullptr;
  ASSERT_EQ(AllocatePool(s, 13, &buffer), pi::EFI_SUCCESS);
  const std::vector<formats::Hob> hobs = ReadList(s);
  ASSERT_EQ(hobs.size(), 3u);
  EXPECT_EQ(hobs[1].Type, pi::EFI_HOB_TYPE_MEMORY_POOL);
  // A header of 8 and 13 bytes of data make 21, or 24 when rounded; the buffer begins right behind
  // the header.
  EXPECT_EQ(hobs[1].Length, s.RoundsHobLengths() ? 24 : 21);
  EXPECT_EQ(formats::HobData(hobs[1]), buffer);
}

// --- The services table, its traps and ResetSystem2 ---

void TheTableCarriesThePiHeader(Subject& s) {
  const pi::EFI_TABLE_HEADER& header = (*s.Services())->Hdr;
  EXPECT_EQ(header.Signature, pi::PEI_SERVICES_SIGNATURE);
  EXPECT_EQ(header.Revision, pi::PEI_SERVICES_REVISION);
  // The size is that of the whole services table, not of Hdr alone.
  EXPECT_EQ(header.HeaderSize, sizeof(pi::EFI_PEI_SERVICES));
}

void EveryMemberNoPeimMayCallNamesItself(Subject& s) {
  struct Member {
    size_t index;
    const char* name;
  };
  const Member members[] = {{1, "ReInstallPpi"},
                            {5, "SetBootMode"},
                            {8, "FfsFindNextVolume"},
                            {9, "FfsFindNextFile"},
                            {10, "FfsFindSectionData"},
                            {11, "InstallPeiMemory"},
                            {12, "AllocatePages"},
                            {14, "CopyMem"},
                            {15, "SetMem"},
                            {17, "ResetSystem"},
                            {18, "CpuIo"},
                            {19, "PciCfg"},
                            {20, "FfsFindFileByName"},
                            {21, "FfsGetFileInfo"},
                            {22, "FfsGetVolumeInfo"},
                            {24, "FindSectionData3"},
                            {25, "FfsGetFileInfo2"}};
  for (const Member& member : members) {
    SCOPED_TRACE(member.name);
    void* slot = nullptr;
    // The slot is copied out as a bare pointer, since each member has a type of its own and is
    // picked here by index.
    std::memcpy(
        &slot, reinterpret_cast<const uint8_t*>(*s.Services()) + pi::PeiServiceOffset(member.index),
        sizeof(slot));
    ASSERT_NE(slot, nullptr);
    // The slot is called with the table alone, whatever parameters the service has, because it is
    // to refuse without using any.
    const auto trap = reinterpret_cast<pi::EfiApi<void(const pi::EFI_PEI_SERVICES**)>>(slot);
    // The call is not expected to come back, so End runs it and tells how it ended and what was
    // reported.
    const Ending ending = s.End([&] { trap(s.Services()); });
    EXPECT_EQ(ending.kind, Ending::Kind::Refused);
    EXPECT_NE(ending.report.find(member.name), std::string::npos) << ending.report;
  }
}

void ResetSystem2ResetsWithTheTypeAsked(Subject& s) {
  static uint8_t data[4];
  struct Case {
    pi::ResetType type;
    pi::Uintn size;
    void* data;
  };
  const Case cases[] = {{pi::EfiResetCold, 0, nullptr},
                        {pi::EfiResetWarm, 0, nullptr},
                        {pi::EfiResetShutdown, sizeof(data), data},
                        {pi::EfiResetPlatformSpecific, sizeof(data), data}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const Ending ending =
        s.End([&] { (*s.Services())->ResetSystem2(c.type, pi::EFI_SUCCESS, c.size, c.data); });
    EXPECT_EQ(ending.kind, Ending::Kind::Reset);
    EXPECT_EQ(ending.reset_type, c.type);
  }
}

void ResetSystem2RefusesArgumentsNoResetCanTake(Subject& s) {
  struct Case {
    pi::ResetType type;
    pi::Uintn size;
    const char* problem;
  };
  // The first row is one past the last reset type, the second the largest 32-bit value. The third
  // has a valid type, so the missing data is all there is to refuse.
  const Case cases[] = {{pi::EfiResetPlatformSpecific + 1, 0, "unknown reset type"},
                        {0xFFFFFFFF, 0, "unknown reset type"},
                        {pi::EfiResetCold, 16, "a data size but no data"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    const Ending ending =
        s.End([&] { (*s.Services())->ResetSystem2(c.type, pi::EFI_SUCCESS, c.size, nullptr); });
    EXPECT_EQ(ending.kind, Ending::Kind::Refused);
    EXPECT_NE(ending.report.find("ResetSystem2"), std::string::npos) << ending.report;
    EXPECT_NE(ending.report.find(c.problem), std::string::npos) << ending.report;
  }
}

// --- The table ---

bool Always(const Subject&) {
  return true;
}
// This and RoundedHobLengths are opposites, so a foundation runs one of the two length rules and
// skips the other.
bool ExactHobLengths(const Subject& s) {
  return !s.RoundsHobLengths();
}
bool RoundedHobLengths(const Subject& s) {
  return s.RoundsHobLengths();
}
bool PoolInHobs(const Subject& s) {
  return s.PoolInHobs();
}

// A row that gives no condition applies to every foundation. One that does should also give the
// reason, which is printed when the row is skipped.
struct Rule {
  const char* name;
  void (*check)(Subject&);
  bool (*applies)(const Subject&) = Always;
  const char* skipped_because = "";
};

// GoogleTest finds PrintTo through the type's own namespace; without it a Rule would be printed as
// raw bytes.
void PrintTo(const Rule& rule, std::ostream* out) {
  *out << rule.name;
}

} // namespace

// SubjectKind is declared outside the unnamed namespace, and lookup by argument type would not
// find a PrintTo inside it, so the namespace is closed here and reopened below.
void PrintTo(SubjectKind kind, std::ostream* out) {
  *out << SubjectName(kind);
}

namespace {

// The function's name becomes the name of the row, so the two cannot differ. With nothing after
// check, a comma is left before the closing brace, which an initializer list allows, and Rule's
// defaults apply.
#define MB_RULE(check, ...)                                                                        \
  Rule {                                                                                           \
#check, check, __VA_ARGS__                                                                     \
  }

// A rule runs only if it is listed here, and its name becomes part of the test's name.
const Rule kRules[] = {
    MB_RULE(InstallPpiInstallsTheWholeListAndLocatePpiFindsEachInstance),
    MB_RULE(LocatePpiRefusesANullGuidOrPpiPointer),
    MB_RULE(InstallPpiRefusesAListWithAFaultyEntryAndInstallsNoneOfIt),
    MB_RULE(InstallPpiRefusesAListBeyondItsCapacityAndInstallsNoneOfIt),
    MB_RULE(CallbacksRunInsideInstallPpiInRegistrationOrder),
    MB_RULE(ACallbackFindsTheWholeListInstalled),
    MB_RULE(NotifyPpiRunsACallbackForEachPpiAlreadyInstalled),
    MB_RULE(ANotificationArmedInsideACallbackRunsOnceForThePpiBeingInstalled),
    MB_RULE(ADispatchNotificationIsKeptButNeverRunByTheDatabase),
    MB_RULE(NotifyPpiRefusesAListWithAFaultyEntryAndRegistersNoneOfIt),
    MB_RULE(NotifyPpiRefusesAListBeyondItsCapacityAndRegistersNoneOfIt),
    MB_RULE(TheHobListBeginsWithThePhitOfThisBootAndEnds),
    MB_RULE(CreateHobBuildsEachHobBeforeTheEndOfTheList),
    MB_RULE(CreateHobBuildsTheExactLengthAsked, ExactHobLengths,
            "this foundation rounds HOB lengths up to 8"),
    MB_RULE(CreateHobRoundsLengthsUpTo8AndRefusesWhatCannotBeRounded, RoundedHobLengths,
            "this foundation builds the exact length asked"),
    MB_RULE(CreateHobRefusesARequestWithoutRoomForItsHeaderOrAnswer),
    MB_RULE(CreateHobRefusesAHobThatDoesNotFitAndKeepsTheList),
    MB_RULE(AllocatePoolGivesBuffersOfTheirOwn),
    MB_RULE(PoolLiesInAMemoryPoolHob, PoolInHobs,
            "this foundation's pool is an arena of its own, poisoned past each buffer"),
    MB_RULE(TheTableCarriesThePiHeader),
    MB_RULE(EveryMemberNoPeimMayCallNamesItself),
    MB_RULE(ResetSystem2ResetsWithTheTypeAsked),
    MB_RULE(ResetSystem2RefusesArgumentsNoResetCanTake),
};

class PiRules : public testing::TestWithParam<std::tuple<SubjectKind, Rule>> {
protected:
  // events is global and would still hold what an earlier row in the same process recorded, which
  // would upset the checks on its size.
  void SetUp() override { events.clear(); }
};

TEST_P(PiRules, Hold) {
  const auto& [kind, rule] = GetParam();
  // Each row gets a foundation of its own, since some rows fill the database or the HOB memory
  // completely. It is made before the condition is tested because the condition asks the subject.
  const std::unique_ptr<Subject> subject = MakeSubject(kind);
  if (!rule.applies(*subject)) {
    GTEST_SKIP() << rule.skipped_because;
  }
  // A failed ASSERT leaves only the function it stands in. Nothing follows this call, so the row
  // ends there as well.
  rule.check(*subject);
}

INSTANTIATE_TEST_SUITE_P(Foundations, PiRules,
                         testing::Combine(testing::Values(SubjectKind::Rom, SubjectKind::Simulator,
                                                          SubjectKind::SimulatorRounding),
                                          testing::ValuesIn(kRules)),
                         [](const testing::TestParamInfo<PiRules::ParamType>& info) {
                           // Both parts are needed to make the name unique, as each rule runs on
                           // several foundations.
                           return std::string(SubjectName(std::get<0>(info.param))) + "_" +
                                  std::get<1>(info.param).name;
                         });

} // namespace
} // namespace foundation_test
