// The ROM's PEI Foundation bookkeeping: the HOB list (PHIT first, lengths rounded to 8, pool in
// memory-pool HOBs, the move to permanent memory that breaks kept pointers) and the PPI database
// with its notifications.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pi/hob.h"
#include "platforms/qemu/foundation/hob_list.h"
#include "platforms/qemu/foundation/ppi_database.h"
#include "sim/efi_abi.h"

namespace {

// Builds a HOB list over ordinary vectors and drives a PPI database directly, so both run on the
// host without the rest of the ROM. The HOB tests start from a list holding only PHIT and the end
// HOB, then read headers back by raw address to see where each HOB landed. The PPI tests pass
// descriptor arrays to the database and compare the pointers it returns. Notifications arrive in a
// plain callback, which appends to a global vector that the second fixture clears before each
// test.
class RomHobList : public testing::Test {
protected:
  // A multiple of 8, so the vectors below hold exactly this many bytes and a list can be filled to
  // its last byte.
  static constexpr uint32_t kSize = 4096;
  // One test also calls this by hand in a loop, so Create must be able to start a new list over a
  // buffer that already holds one.
  void SetUp() override { hobs_.Create(Address(temporary_), kSize, pi::BOOT_ON_S3_RESUME); }
  static uintptr_t Address(std::vector<uint64_t>& memory) {
    return reinterpret_cast<uintptr_t>(memory.data());
  }
  // Follows the address in PHIT, which is the start of the end HOB, not the byte after it. Each
  // Add and the move change that address, so ask again instead of keeping the pointer.
  const pi::EFI_HOB_GENERIC_HEADER* EndHob() const {
    return reinterpret_cast<const pi::EFI_HOB_GENERIC_HEADER*>(
        static_cast<uintptr_t>(hobs_.Phit()->EfiEndOfHobList));
  }

  // The 64-bit elements keep the HOBs aligned to 8. The buffer starts as all ones, so a zero read
  // back later was written by the list.
  std::vector<uint64_t> temporary_ = std::vector<uint64_t>(kSize / 8, ~0ull);
  // Twice the size of the temporary memory, so the test of the move can tell a new memory top from
  // one carried over.
  std::vector<uint64_t> permanent_ = std::vector<uint64_t>(2 * kSize / 8, ~0ull);
  qemu::HobList hobs_;
};

TEST_F(RomHobList, StartsWithPhitAndEnds) {
  const pi::EFI_HOB_HANDOFF_INFO_TABLE* phit = hobs_.Phit();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(phit), Address(temporary_));
  EXPECT_EQ(phit->Header.HobType, pi::EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(phit->Header.HobLength, sizeof(*phit));
  EXPECT_EQ(phit->Version, pi::EFI_HOB_HANDOFF_TABLE_VERSION);
  EXPECT_EQ(phit->BootMode, pi::BOOT_ON_S3_RESUME);
  EXPECT_EQ(phit->EfiMemoryTop - phit->EfiMemoryBottom, kSize);
  EXPECT_EQ(phit->EfiEndOfHobList, phit->EfiMemoryBottom + sizeof(*phit));
  EXPECT_EQ(EndHob()->HobType, pi::EFI_HOB_TYPE_END_OF_HOB_LIST);
  // The length counts the end HOB as well: 56 bytes of PHIT and 8 of end HOB make 64.
  EXPECT_EQ(hobs_.Length(), sizeof(*phit) + sizeof(pi::EFI_HOB_GENERIC_HEADER));
}

TEST_F(RomHobList, RoundsLengthsUpTo8AndRefusesWhatCannotBeRounded) {
  struct Case {
    uint16_t asked;
    pi::Status status;
    uint16_t built;
  };
  // Lengths include the 8-byte header, so 7 and 0 are too short to be a HOB. 0xFFF9 would round up
  // to 0x10000, which the 16-bit length field cannot hold.
  const Case cases[] = {{8, pi::EFI_SUCCESS, 8},
                        {9, pi::EFI_SUCCESS, 16},
                        {24, pi::EFI_SUCCESS, 24},
                        {31, pi::EFI_SUCCESS, 32},
                        {7, pi::EFI_INVALID_PARAMETER, 0},
                        {0, pi::EFI_INVALID_PARAMETER, 0},
                        {0xFFF9, pi::EFI_INVALID_PARAMETER, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    // Starts a new list for each case, so no case depends on the HOBs of the one before.
    SetUp();
    const uint32_t before = hobs_.Length();
    void* hob = nullptr;
    ASSERT_EQ(hobs_.Add(pi::EFI_HOB_TYPE_GUID_EXTENSION, c.asked, &hob), c.status);
    // A refusal must leave the length alone, and there is no HOB to look at afterwards.
    if (c.status != pi::EFI_SUCCESS) {
      EXPECT_EQ(hobs_.Length(), before);
      continue;
    }
    const auto* header = static_cast<const pi::EFI_HOB_GENERIC_HEADER*>(hob);
    EXPECT_EQ(header->HobType, pi::EFI_HOB_TYPE_GUID_EXTENSION);
    EXPECT_EQ(header->HobLength, c.built);
    const auto* body = static_cast<const uint8_t*>(hob) + sizeof(*header);
    // The padding is zeroed too: 9 bytes asked for become 16, and all 8 after the header must be
    // zero. For a length of 8 both vectors are empty and equal.
    EXPECT_EQ(std::vector<uint8_t>(body, body + c.built - sizeof(*header)),
              std::vector<uint8_t>(c.built - sizeof(*header), 0));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(EndHob()), reinterpret_cast<uintptr_t>(hob) + c.built);
    EXPECT_EQ(EndHob()->HobType, pi::EFI_HOB_TYPE_END_OF_HOB_LIST);
  }
}

TEST_F(RomHobList, AHobThatDoesNotFitIsRefusedAndTheListKept) {
  void* hob = nullptr;
  // The end HOB is already counted, so all of the room can go to one HOB: 4096 - 64 = 4032. One
  // byte more rounds up to 4040 and no longer fits.
  const uint32_t room = kSize - hobs_.Length();
  ASSERT_EQ(hobs_.Add(pi::EFI_HOB_TYPE_GUID_EXTENSION, static_cast<uint16_t>(room + 1), &hob),
            pi::EFI_OUT_OF_RESOURCES);
  // Fits only if the refused call before it took no space.
  ASSERT_EQ(hobs_.Add(pi::EFI_HOB_TYPE_GUID_EXTENSION, static_cast<uint16_t>(room), &hob),
            pi::EFI_SUCCESS);
  EXPECT_EQ(hobs_.Length(), kSize);
  EXPECT_EQ(hobs_.Add(pi::EFI_HOB_TYPE_GUID_EXTENSION, 8, &hob), pi::EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(EndHob()->HobType, pi::EFI_HOB_TYPE_END_OF_HOB_LIST);
}

TEST_F(RomHobList, PoolLiesInAMemoryPoolHob) {
  void* buffer = nullptr;
  ASSERT_EQ(hobs_.AllocatePool(13, &buffer), pi::EFI_SUCCESS);
  // The caller gets the address just behind the pool header, so the header is found by stepping
  // back over it. 13 bytes and the 8 of the header make 21, rounded up to 24.
  const auto* hob = reinterpret_cast<const pi::EFI_HOB_GENERIC_HEADER*>(
      static_cast<uint8_t*>(buffer) - sizeof(pi::EFI_HOB_MEMORY_POOL));
  EXPECT_EQ(hob->HobType, pi::EFI_HOB_TYPE_MEMORY_POOL);
  EXPECT_EQ(hob->HobLength, 24);
  // Too much for a 16-bit HOB length as well as for the list. AllocatePool answers this as a lack
  // of resources, where Add calls an unroundable length an invalid parameter.
  EXPECT_EQ(hobs_.AllocatePool(0x10000, &buffer), pi::EFI_OUT_OF_RESOURCES);
}

TEST_F(RomHobList, MovingToPermanentMemoryKeepsTheListAndPoisonsTheOld) {
  void* hob = nullptr;
  ASSERT_EQ(hobs_.Add(pi::EFI_HOB_TYPE_GUID_EXTENSION, 40, &hob), pi::EFI_SUCCESS);
  std::memset(static_cast<uint8_t*>(hob) + 8, 0x5C, 32);
  const uint32_t length = hobs_.Length();
  // The copy has to be taken before the move, because the move overwrites the old list.
  std::vector<uint8_t> before(length);
  std::memcpy(before.data(), hobs_.Phit(), length);

  hobs_.MoveTo(Address(permanent_), 2 * kSize);
  const pi::EFI_HOB_HANDOFF_INFO_TABLE* phit = hobs_.Phit();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(phit), Address(permanent_));
  EXPECT_EQ(phit->EfiMemoryBottom, Address(permanent_));
  EXPECT_EQ(phit->EfiMemoryTop - phit->EfiMemoryBottom, 2 * kSize);
  EXPECT_EQ(hobs_.Length(), length);
  EXPECT_EQ(EndHob()->HobType, pi::EFI_HOB_TYPE_END_OF_HOB_LIST);
  // Apart from PHIT's addresses, the moved list holds the same bytes.
  const auto* moved = reinterpret_cast<const uint8_t*>(phit);
  EXPECT_EQ(std::vector<uint8_t>(moved + sizeof(*phit), moved + length),
            std::vector<uint8_t>(before.begin() + sizeof(*phit), before.end()));
  // A pointer kept into the old list reads the poison.
  EXPECT_EQ(static_cast<uint8_t*>(hob)[8], qemu::HobPoison);
  ASSERT_EQ(hobs_.Add(pi::EFI_HOB_TYPE_GUID_EXTENSION, 8, &hob), pi::EFI_SUCCESS);
  // A new HOB takes the place of the end HOB, which moves up behind it. The length was 56 + 40 + 8
  // = 104, so the HOB starts at offset 96.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(hob), Address(permanent_) + length - 8);
}

struct Notified {
  const void* ppi;
  const pi::EFI_PEI_NOTIFY_DESCRIPTOR* descriptor;
};
// Global because the notification function gets no context pointer through which a test could pass
// its own vector.
std::vector<Notified> notified;

// Needs the EFI calling convention to match the function type in the notify descriptor. It keeps
// the pointers as given, in call order, so tests can compare identities.
SIM_EFIAPI pi::Status Record(pi::EFI_PEI_SERVICES**, pi::EFI_PEI_NOTIFY_DESCRIPTOR* descriptor,
                             void* ppi) {
  notified.push_back({ppi, descriptor});
  return pi::EFI_SUCCESS;
}

// The two GUIDs differ in their last byte only, so a comparison that stops early would mix them
// up.
constexpr pi::Guid kGuidA{0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
constexpr pi::Guid kGuidB{0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 5}};
// Only the addresses matter; they stand for interfaces and their values are never read.
int interface_a1, interface_a2, interface_b;
constexpr pi::Uintn kPpi = pi::EFI_PEI_PPI_DESCRIPTOR_PPI;
// Lists are passed without a count, so the last descriptor of each must carry this flag or the
// database would read past the array.
constexpr pi::Uintn kLast = pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
constexpr pi::Uintn kCallback = pi::EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK;

// Each test gets a new database, but the record of notifications is global and would otherwise
// carry over.
class RomPpiDatabase : public testing::Test {
protected:
  void SetUp() override { notified.clear(); }
  qemu::PpiDatabase ppis_;
};

TEST_F(RomPpiDatabase, InstallsWholeListsAndLocatesEachInstance) {
  const pi::EFI_PEI_PPI_DESCRIPTOR list[] = {{kPpi, &kGuidA, &interface_a1},
                                             {kPpi, &kGuidB, &interface_b},
                                             {kPpi | kLast, &kGuidA, &interface_a2}};
  ASSERT_EQ(ppis_.Install(list), pi::EFI_SUCCESS);
  struct Case {
    const pi::Guid* guid;
    pi::Uintn instance;
    pi::Status status;
    const void* ppi;
    const pi::EFI_PEI_PPI_DESCRIPTOR* descriptor;
  };
  // Instances are counted per GUID in order of installation, not by place in the list: instance 1
  // of A is list[2], because list[1] belongs to B. The descriptors returned are the caller's own,
  // so the array must outlive its use.
  const Case cases[] = {{&kGuidA, 0, pi::EFI_SUCCESS, &interface_a1, &list[0]},
                        {&kGuidA, 1, pi::EFI_SUCCESS, &interface_a2, &list[2]},
                        {&kGuidA, 2, pi::EFI_NOT_FOUND, nullptr, nullptr},
                        {&kGuidB, 0, pi::EFI_SUCCESS, &interface_b, &list[1]}};
  for (const Case& c : cases) {
    void* ppi = nullptr;
    pi::EFI_PEI_PPI_DESCRIPTOR* descriptor = nullptr;
    EXPECT_EQ(ppis_.Locate(c.guid, c.instance, &descriptor, &ppi), c.status);
    EXPECT_EQ(ppi, c.ppi);
    EXPECT_EQ(descriptor, c.descriptor);
  }
  void* ppi = nullptr;
  // The interface pointer is required while the descriptor pointer may be null, as the next call
  // shows.
  EXPECT_EQ(ppis_.Locate(&kGuidA, 0, nullptr, nullptr), pi::EFI_INVALID_PARAMETER);
  EXPECT_EQ(ppis_.Locate(&kGuidB, 0, nullptr, &ppi), pi::EFI_SUCCESS);
}

TEST_F(RomPpiDatabase, RefusesAListWithAnEntryThatIsNoPpiAndInstallsNoneOfIt) {
  // The bad entry comes second, so the list must be checked to its end before its first entry is
  // installed.
  const pi::EFI_PEI_PPI_DESCRIPTOR list[] = {{kPpi, &kGuidA, &interface_a1},
                                             {kCallback | kLast, &kGuidB, &interface_b}};
  EXPECT_EQ(ppis_.Install(list), pi::EFI_INVALID_PARAMETER);
  void* ppi = nullptr;
  EXPECT_EQ(ppis_.Locate(&kGuidA, 0, nullptr, &ppi), pi::EFI_NOT_FOUND);
}

TEST_F(RomPpiDatabase, NotifiesForInstalledPpisAtOnceAndForLaterOnesInsideInstall) {
  const pi::EFI_PEI_PPI_DESCRIPTOR first{kPpi | kLast, &kGuidA, &interface_a1};
  ASSERT_EQ(ppis_.Install(&first), pi::EFI_SUCCESS);
  const pi::EFI_PEI_NOTIFY_DESCRIPTOR notify{kCallback | kLast, &kGuidA, Record};
  // A is already installed, so Record runs before Notify returns.
  ASSERT_EQ(ppis_.Notify(&notify), pi::EFI_SUCCESS);
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0].ppi, &interface_a1);
  EXPECT_EQ(notified[0].descriptor, &notify);

  const pi::EFI_PEI_PPI_DESCRIPTOR other{kPpi | kLast, &kGuidB, &interface_b};
  // Installing B must not call back, since the notification asks for A.
  ASSERT_EQ(ppis_.Install(&other), pi::EFI_SUCCESS);
  EXPECT_EQ(notified.size(), 1u);
  const pi::EFI_PEI_PPI_DESCRIPTOR second{kPpi | kLast, &kGuidA, &interface_a2};
  // The notification stays registered after its first call and fires again for a second instance
  // of the same GUID.
  ASSERT_EQ(ppis_.Install(&second), pi::EFI_SUCCESS);
  ASSERT_EQ(notified.size(), 2u);
  EXPECT_EQ(notified[1].ppi, &interface_a2);
}

// A notify list needs notification flags and a function to call. Each descriptor here breaks one
// of these, and the null list has neither.
TEST_F(RomPpiDatabase, RefusesNotifyListsThatAreNoNotifications) {
  const pi::EFI_PEI_NOTIFY_DESCRIPTOR ppi_flags{kPpi | kLast, &kGuidA, Record};
  const pi::EFI_PEI_NOTIFY_DESCRIPTOR no_function{kCallback | kLast, &kGuidA, nullptr};
  EXPECT_EQ(ppis_.Notify(&ppi_flags), pi::EFI_INVALID_PARAMETER);
  EXPECT_EQ(ppis_.Notify(&no_function), pi::EFI_INVALID_PARAMETER);
  EXPECT_EQ(ppis_.Notify(nullptr), pi::EFI_INVALID_PARAMETER);
}

} // namespace
