// The reader of HOB-list dumps: what a debug console may carry besides the dump, and every
// malformed "mb: " line refused with the file, the line and what is wrong.

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/tools/mbsim/dump_text.h"
#include "tools/mbsim/dump/hob_dump_reader.h"
#include "tools/mbsim/dump/hob_list_layout.h"

namespace {

using mbsim_test::Boot;
using mbsim_test::HobLines;
using mbsim_test::HobListBytes;

// Hands short dump texts to mbsim's dump reader and checks either the boots it returns or the
// mbsim::Error it throws. Read wraps a text in a stream named d.txt, which is why expected
// messages begin with d.txt and a line number. The texts are joined from Boot, HobLines and
// HobListBytes, and the expected line numbers count the lines those helpers emit, so a change to a
// helper's layout shifts them. Status conversion and a file that cannot be opened are tested
// without Read.
std::vector<mbsim::DumpedBoot> Read(const std::string& text) {
  std::istringstream in(text);
  return mbsim::ReadHobDump(in, "d.txt");
}

const std::string kHobs = HobLines(HobListBytes());
const std::string kZero20 = std::string(40, '0');

TEST(HobDumpReader, ReadsEveryKindOfLineOfABoot) {
  // The fields do not share one number base. Boot mode, statuses, token values and the end code
  // are hexadecimal, while boot numbers, token numbers and the stack mark are decimal, so bootmode
  // 11 is 0x11 but stack 1536 is 1536 bytes.
  const auto boots =
      Read("mb: boot 1 bootmode 11\n"
           "mb: dispatch MeasuredBootPei inplace status 80000007 stack 1536\n"
           "mb: statuscode type 40000002 value 010d0005 instance 0\n"
           "mb: token 464 3\n"
           "mb: token 65551 " +
           std::string(32, '0') + "\n" + kHobs + "mb: pcr sha1 7 " + std::string(38, '0') +
           "ab\n"
           "mb: end 21\n");
  ASSERT_EQ(boots.size(), 1u);
  const mbsim::DumpedBoot& boot = boots[0];
  EXPECT_EQ(boot.line, 1u);
  EXPECT_EQ(boot.boot_mode, pi::BOOT_ON_S3_RESUME);
  ASSERT_EQ(boot.dispatches.size(), 1u);
  EXPECT_EQ(boot.dispatches[0].module, "MeasuredBootPei");
  EXPECT_EQ(boot.dispatches[0].pass, sim::DispatchPass::InPlace);
  EXPECT_EQ(boot.dispatches[0].status, pi::EFI_DEVICE_ERROR);
  EXPECT_EQ(boot.dispatches[0].stack_bytes, 1536u);
  ASSERT_EQ(boot.status_codes.size(), 1u);
  EXPECT_EQ(boot.status_codes[0].type, 0x40000002u);
  EXPECT_EQ(boot.status_codes[0].value, 0x010D0005u);
  EXPECT_EQ(boot.tokens.at(464), 3u);
  EXPECT_EQ(boot.tpm_device_instance, pi::guids::TpmInstanceNone);
  ASSERT_TRUE(boot.hob_list);
  EXPECT_EQ(boot.hob_list->address, 0x100000u);
  // The walked HOBs, laid out again, are the bytes dumped.
  EXPECT_EQ(mbsim::HobListBytes(boot.hob_list->hobs), HobListBytes());
  // The line gives 38 zeros and then ab, 40 digits for the 20 bytes of a SHA-1 register, so the
  // last byte is 0xAB.
  std::vector<uint8_t> pcr7(20, 0);
  pcr7[19] = 0xAB;
  EXPECT_EQ(boot.pcrs.at(pi::TPM_ALG_SHA1).at(7), pcr7);
  EXPECT_EQ(boot.end_code, 0x21u);
}

// A debug console interleaves other output, ends lines with CR LF, and a platform may print hex
// in uppercase and HOB bytes in groups: the same boot either way.
TEST(HobDumpReader, SkipsOtherOutputAndTakesCarriageReturnsUppercaseAndByteGroups) {
  // Written by hand instead of with HobLines so that the bytes can be grouped. The loops below
  // need a list of exactly 64 bytes: they read 32 at a time, and the second line's offset, 32, is
  // spelt out as hexadecimal 20.
  std::string spaced = "mb: hoblist 100000 64\r\n";
  const std::vector<uint8_t> bytes = HobListBytes();
  for (size_t offset = 0; offset < bytes.size(); offset += 32) {
    spaced += "mb: hob " + std::string(offset ? "20" : "0");
    for (size_t i = offset; i < offset + 32; i += 4) {
      char group[16];
      std::snprintf(group, sizeof(group), " %02X%02X%02X%02X", bytes[i], bytes[i + 1], bytes[i + 2],
                    bytes[i + 3]);
      spaced += group;
    }
    spaced += "\r\n";
  }
  const auto plain = Read(Boot(1, "mb: dispatch M memory status 8000000E stack 10\n"));
  // The line "mb:boot 9" lacks the space after the colon, and the indented end line does not start
  // at the margin. Were the indented one taken as an end, the real end line after it would lie
  // outside a boot and the read would throw.
  const auto noisy = Read("SeaBIOS-like banner\r\nmb:boot 9 is not a dump line\r\n"
                          "mb: boot 1 bootmode 0\r\n"
                          "[debug] dispatching\r\n"
                          "mb: dispatch M memory status 8000000e stack 10\r\n" +
                          spaced + "  mb: end 0 (indented: not a dump line)\r\nmb: end 0\r\n");
  ASSERT_EQ(noisy.size(), 1u);
  EXPECT_EQ(mbsim::HobListBytes(noisy[0].hob_list->hobs),
            mbsim::HobListBytes(plain[0].hob_list->hobs));
  EXPECT_EQ(noisy[0].dispatches[0].status, pi::EFI_NOT_FOUND);
  EXPECT_EQ(noisy[0].end_code, plain[0].end_code);
}

// A platform reset cuts a boot short: it has no end line, and the boot after it may carry the
// same number (the platform started again) or the next.
TEST(HobDumpReader, ABootCutShortByAResetIsFollowedByTheSameOrTheNextNumber) {
  // The first boot stops after its boot line, so it has neither an end code nor a HOB list. The
  // missing end is what lets number 1 come again; after an end line the same number is refused, as
  // EndedBootRepeated shows.
  const auto again = Read("mb: boot 1 bootmode 0\n" + Boot(1) + Boot(2));
  ASSERT_EQ(again.size(), 3u);
  EXPECT_FALSE(again[0].end_code);
  EXPECT_FALSE(again[0].hob_list);
  EXPECT_TRUE(again[1].end_code);
  EXPECT_EQ(again[2].number, 2u);
  EXPECT_EQ(Read("mb: boot 1 bootmode 0\n" + Boot(2)).size(), 2u);
}

struct StatusCase {
  uint64_t dumped;
  pi::Status status;
};

// The error bit is bit 31 in the IA32 form and bit 63 in the X64 form, so 0x80000003 and
// 0x8000000000000003 are both EFI_UNSUPPORTED. The values starting with A have a second high bit,
// 29 or 61, which must survive the change of width too.
TEST(HobDumpReader, StatusesInTheIa32AndTheX64FormAreThePlatformsEfiStatus) {
  const StatusCase cases[] = {
      {0x0, pi::EFI_SUCCESS},
      {0x80000003, pi::EFI_UNSUPPORTED},
      {0x8000000000000003, pi::EFI_UNSUPPORTED},
      {0x80000014, pi::EFI_ALREADY_STARTED},
      {0xA0000002, pi::EFI_NOT_AVAILABLE_YET},
      {0xA000000000000002, pi::EFI_NOT_AVAILABLE_YET},
      {0x4, pi::Status{4}}, // a warning
  };
  for (const StatusCase& c : cases) {
    EXPECT_EQ(mbsim::StatusFromDump(c.dumped), c.status) << std::hex << c.dumped;
    // The round trip is compared as a status and not as the dumped number: two rows share
    // EFI_UNSUPPORTED with different numbers, and StatusToDump can give back just one of them.
    EXPECT_EQ(mbsim::StatusFromDump(mbsim::StatusToDump(c.status)), c.status)
        << std::hex << c.dumped;
  }
  // Bit 32 is set as well as the error bit, so this is neither a 32-bit status nor the widened
  // form of one.
  EXPECT_EQ(mbsim::StatusFromDump(0x8000000100000003), std::nullopt);
}

struct MalformedCase {
  const char* name;
  std::string text;
  // Matched as a part of the error text, so a row may leave out the file and line, as
  // BootNumberNotDecimal does.
  std::string message;
};

class MalformedDump : public testing::TestWithParam<MalformedCase> {};

// FAIL records the failure and returns when a text is accepted, so the handler does not see it. An
// exception of another type is not caught here and fails the test as well.
TEST_P(MalformedDump, IsRefusedNamingTheFileTheLineAndTheFault) {
  try {
    Read(GetParam().text);
    FAIL() << "accepted";
  } catch (const mbsim::Error& error) {
    EXPECT_THAT(error.what(), testing::HasSubstr(GetParam().message));
  }
}

const std::string kBoot = "mb: boot 1 bootmode 0\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, MalformedDump,
    testing::Values(
        MalformedCase{"NoBoot", "console output only\n", "d.txt: no boot in the dump"},
        MalformedCase{
            "LineBeforeTheFirstBoot", "mb: token 464 3\n" + Boot(1),
            "d.txt:1: an \"mb: token\" line outside a boot (no \"mb: boot\" line before it)"},
        MalformedCase{"LineAfterTheEnd", Boot(1) + "mb: pcr sha1 0 " + kZero20 + "\n",
                      "d.txt:6: an \"mb: pcr\" line outside a boot (after the end of boot 1)"},
        MalformedCase{"FirstBootNotOne", Boot(2), "d.txt:1: boot 2 follows boot 0"},
        MalformedCase{"EndedBootRepeated", Boot(1) + Boot(1), "d.txt:6: boot 1 follows boot 1"},
        MalformedCase{"BootSkipped", Boot(1) + Boot(3), "d.txt:6: boot 3 follows boot 1"},
        MalformedCase{"UnknownKind", kBoot + "mb: romwrite fffff000 1\n",
                      "d.txt:2: unknown dump line \"mb: romwrite\""},
        MalformedCase{"EmptyDumpLine", kBoot + "mb: \n", "d.txt:2: an empty \"mb: \" line"},
        MalformedCase{"HexWithPrefix", "mb: boot 1 bootmode 0x11\n",
                      "d.txt:1: boot mode 0x11 is not a hexadecimal number"},
        MalformedCase{"BootModeTooWide", "mb: boot 1 bootmode 100000000\n",
                      "d.txt:1: boot mode 100000000 is out of range"},
        MalformedCase{"BootNumberNotDecimal", "mb: boot a bootmode 0\n",
                      "boot number a is not a decimal number"},
        MalformedCase{"BootWithoutBootmode", "mb: boot 1 mode 0\n",
                      "d.txt:1: expected \"mb: boot <n> bootmode <hex>\""},
        MalformedCase{"DispatchPass", kBoot + "mb: dispatch M shadow status 0 stack 0\n",
                      "d.txt:2: dispatch pass \"shadow\" is neither inplace nor memory"},
        MalformedCase{"DispatchName",
                      kBoot + "mb: dispatch Measured\x9f inplace status 0 stack 0\n",
                      "d.txt:2: the PEIM's name holds a character that is not printable ASCII"},
        MalformedCase{"DispatchFields", kBoot + "mb: dispatch M inplace status 0\n",
                      "d.txt:2: expected \"mb: dispatch <ui-name> <inplace|memory> status <hex> "
                      "stack <dec>\""},
        MalformedCase{"DispatchStatus",
                      kBoot + "mb: dispatch M memory status 8000000100000003 "
                              "stack 0\n",
                      "d.txt:2: status 8000000100000003 is not an EFI_STATUS of this platform"},
        MalformedCase{"DispatchStackHex", kBoot + "mb: dispatch M memory status 0 stack 1f\n",
                      "stack high-water mark 1f is not a decimal number"},
        MalformedCase{"StatusCodeKeywords", kBoot + "mb: statuscode type 1 val 2 instance 0\n",
                      "d.txt:2: expected \"mb: statuscode type <hex> value <hex> instance "
                      "<hex>\""},
        MalformedCase{"U32TokenTooWide", kBoot + "mb: token 464 1ffffffff\n",
                      "d.txt:2: token value 1ffffffff is out of range"},
        MalformedCase{"U8TokenTooWide", kBoot + "mb: token 465 100\n",
                      "d.txt:2: token value 100 is out of range"},
        MalformedCase{"TokenTwice", kBoot + "mb: token 464 3\nmb: token 464 2\n",
                      "d.txt:3: token 464 is given twice in boot 1"},
        MalformedCase{"GuidTokenShort", kBoot + "mb: token 65551 00\n",
                      "d.txt:2: token 65551 needs the 16 bytes of its GUID"},
        MalformedCase{"HobBeforeHoblist", kBoot + "mb: hob 0 0100\n",
                      "d.txt:2: HOB bytes before the hoblist line of boot 1"},
        MalformedCase{"SecondHoblist", kBoot + kHobs + "mb: hoblist 0 0\n",
                      "d.txt:5: a second HOB list in boot 1"},
        MalformedCase{"HobLineMissing", kBoot + "mb: hoblist 0 64\nmb: hob 20 00\n",
                      "d.txt:3: HOB bytes at offset 20 where offset 0 (decimal) follows"},
        MalformedCase{"HobOddDigits", kBoot + "mb: hoblist 0 64\nmb: hob 0 010\n",
                      "d.txt:3: HOB bytes \"010\" are not hexadecimal byte pairs"},
        MalformedCase{"HobLineTooLong",
                      kBoot + "mb: hoblist 0 64\nmb: hob 0 " + std::string(66, '0') + "\n",
                      "d.txt:3: 33 bytes on one hob line, at most 32"},
        MalformedCase{"HobPastTheLength", kBoot + "mb: hoblist 0 2\nmb: hob 0 000000\n",
                      "d.txt:3: HOB bytes run past the 2 bytes the hoblist line declares"},
        MalformedCase{"HobListShortAtEnd", kBoot + "mb: hoblist 0 64\nmb: hob 0 00\nmb: end 0\n",
                      "d.txt:4: the HOB list of boot 1 holds 1 of its 64 bytes"},
        MalformedCase{"HobListShortAtReset", kBoot + "mb: hoblist 0 64\n" + Boot(1),
                      "d.txt:3: the HOB list of boot 1 holds 0 of its 64 bytes"},
        MalformedCase{"PcrBank", kBoot + "mb: pcr md5 0 00\n", "d.txt:2: unknown PCR bank \"md5\""},
        MalformedCase{"PcrSize", kBoot + "mb: pcr sha256 0 " + kZero20 + "\n",
                      "d.txt:2: sha256 PCR 0 needs 32 bytes (64 hexadecimal digits)"},
        MalformedCase{"PcrTwice",
                      kBoot + "mb: pcr sha1 0 " + kZero20 + "\nmb: pcr sha1 0 " + kZero20 + "\n",
                      "d.txt:3: sha1 PCR 0 is given twice in boot 1"},
        MalformedCase{"EndWithoutHobList", kBoot + "mb: end 0\n",
                      "d.txt:2: boot 1 ends without its HOB list (no \"mb: hoblist\" line)"},
        MalformedCase{"CutShort", kBoot + kHobs, "d.txt:1: boot 1 has no end line"},
        MalformedCase{"EndWithoutCode", kBoot + kHobs + "mb: end\n",
                      "d.txt:5: expected \"mb: end <hex>\""}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

// Nothing was read, so the message has the path but no line number, and it is compared whole
// instead of by a part.
TEST(HobDumpReader, AFileThatCannotBeOpenedIsNamed) {
  try {
    mbsim::ReadHobDumpFile("/nonexistent/boot.txt");
    FAIL() << "accepted";
  } catch (const mbsim::Error& error) {
    EXPECT_STREQ(error.what(), "/nonexistent/boot.txt: cannot open the HOB-list dump");
  }
}

} // namespace
