// The ROM's own part of its PEI Foundation: RegisterForShadow by the PEIMs the dispatcher knows,
// status codes printed and recorded for the dump, and ResetSystem2's console line before the
// reset. PI's rules, which the ROM shares with the simulator, are tests/foundation's.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platforms/qemu/foundation/pei_services.h"
#include "platforms/qemu/host/rom_host_seams.h"

namespace {

// Builds a Foundation over a buffer owned by the fixture, so each test starts with no PEIMs added
// and calls the services through the table, as a PEIM would.
class RomFoundation : public testing::Test {
protected:
  // The body runs after the members are built, so it also drops whatever building foundation_
  // printed.
  RomFoundation() { qemu_test::TakeConsole(); }

  const pi::EFI_PEI_SERVICES& Table() const { return **foundation_.Core.Services(); }

  static constexpr uint32_t kHobMemory = 0x1000;
  // Must stay declared before foundation_, whose initializer takes this buffer's address. The 512
  // elements of eight bytes give 0x1000 bytes aligned for 64-bit access.
  std::vector<uint64_t> memory_ = std::vector<uint64_t>(kHobMemory / 8);
  qemu::Foundation foundation_{reinterpret_cast<uintptr_t>(memory_.data()), kHobMemory,
                               pi::BOOT_WITH_FULL_CONFIGURATION};
};

TEST_F(RomFoundation, RegisterForShadowAnswersByThePeimsTheDispatcherKnows) {
  int file = 0;
  int unknown = 0;
  // The handle is just an address: file is known because it is listed here, and unknown exists
  // only to have a different one.
  foundation_.Peims[foundation_.PeimCount++] = {&file, false, false};
  EXPECT_EQ(Table().RegisterForShadow(&unknown), pi::EFI_NOT_FOUND);
  EXPECT_EQ(Table().RegisterForShadow(&file), pi::EFI_SUCCESS);
  EXPECT_TRUE(foundation_.Peims[0].Registered);
  // Set by hand, as no dispatcher runs here; the same handle now gets EFI_ALREADY_STARTED instead
  // of EFI_SUCCESS.
  foundation_.Peims[0].RunningFromMemory = true;
  EXPECT_EQ(Table().RegisterForShadow(&file), pi::EFI_ALREADY_STARTED);
}

TEST_F(RomFoundation, StatusCodesArePrintedAndRecordedUpToTheirCapacity) {
  // The caller is printed as its bytes lie in memory: the first three fields are little-endian, so
  // 0x01020304 prints as 04030201, and the last eight bytes keep their order.
  const pi::Guid caller{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  ASSERT_EQ(Table().ReportStatusCode(foundation_.Core.Services(), 0x40000002, 0x010D0005, 7,
                                     &caller, nullptr),
            pi::EFI_SUCCESS);
  EXPECT_EQ(qemu_test::TakeConsole(),
            "ReportStatusCode type 40000002 value 10d0005 instance 7 caller "
            "0403020106050807090a0b0c0d0e0f10\n");
  ASSERT_EQ(foundation_.StatusCodes.Size(), 1u);
  EXPECT_EQ(foundation_.StatusCodes[0].Value, 0x010D0005u);
  EXPECT_EQ(foundation_.StatusCodes[0].Instance, 7u);

  // Starts at 1 because the report above already holds one entry, so the loop ends with the record
  // exactly full.
  for (uint32_t i = 1; i < qemu::Foundation::StatusCodeCapacity; ++i) {
    Table().ReportStatusCode(foundation_.Core.Services(), 1, i, 0, nullptr, nullptr);
  }
  try {
    Table().ReportStatusCode(foundation_.Core.Services(), 1, 99, 0, nullptr, nullptr);
    FAIL() << "a status code past the capacity was taken";
  } catch (const qemu_test::RomExit& exit) {
    EXPECT_EQ(exit.code, qemu::ExitCode::PlatformError);
    EXPECT_NE(std::string(exit.what()).find("qemurom: error too many status codes"),
              std::string::npos);
  }
}

TEST_F(RomFoundation, ResetSystem2PrintsItsArgumentsBeforeThePlatformResets) {
  try {
    Table().ResetSystem2(pi::EfiResetWarm, pi::EFI_DEVICE_ERROR, 0, nullptr);
    FAIL() << "ResetSystem2 returned";
  } catch (const qemu_test::RomReset& reset) {
    EXPECT_EQ(reset.type, pi::EfiResetWarm);
    // An EFI error has the top bit of the status set, here with code 7, so the printed width and
    // the place of that bit follow the size of pi::Status.
    const std::string status = sizeof(pi::Status) == 8 ? "8000000000000007" : "80000007";
    EXPECT_EQ(std::string(reset.what()), "ResetSystem2 type 1 status " + status + " data size 0\n");
  }
}

} // namespace
