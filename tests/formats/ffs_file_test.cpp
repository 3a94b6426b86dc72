// FFS files: the header in both forms, the State of either erase polarity, the data alignment,
// the names of the file types, and every malformed file refused at the offset of what is wrong.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "formats/ffs_file.h"
#include "pi/ffs_sections.h"
#include "tests/formats/reader_test_support.h"

namespace formats_test {
namespace {

using firmware_test::MakeFile;
using firmware_test::MakeSection;
using firmware_test::Put;

constexpr pi::Guid Name{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
// These offsets lie within the 24-byte header that both forms begin with, so they also hold for
// the large form.
constexpr size_t State = offsetof(pi::EFI_FFS_FILE_HEADER, State);
constexpr size_t Attributes = offsetof(pi::EFI_FFS_FILE_HEADER, Attributes);

// A small intact file for erase polarity 1, with its checksums already right. The tests below
// change its bytes and have to repair the checksums wherever the change is not meant to be caught
// by them.
Bytes FreeformFile() {
  return MakeFile(Name, pi::EFI_FV_FILETYPE_FREEFORM,
                  {MakeSection(pi::EFI_SECTION_RAW, {1, 2, 3})});
}

TEST(FfsFile, ReadsTheHeaderAndLeavesTheRestOfTheInput) {
  Bytes bytes = FreeformFile();
  const size_t size = bytes.size();
  // The 16 bytes behind the file must not count as part of it: its size comes from the header and
  // not from the length of the input.
  bytes.resize(size + 16, 0xFF); // the rest of a volume
  const formats::Result<formats::FfsFile> file = formats::ReadFfsFile(Input(bytes, 0x100), true);
  ASSERT_TRUE(file.Ok()) << file.Failure().What;
  EXPECT_EQ(file.Value().Name, Name);
  EXPECT_EQ(file.Value().Type, pi::EFI_FV_FILETYPE_FREEFORM);
  EXPECT_EQ(file.Value().Size, size);
  EXPECT_EQ(file.Value().HeaderSize, 24u);
  EXPECT_EQ(file.Value().State, formats::FileState::Valid);
  EXPECT_EQ(file.Value().DataAlignment, 1u);
  EXPECT_EQ(file.Value().Whole.Origin, 0x100u);
  EXPECT_EQ(file.Value().Whole.Size, size);
  // The origin of the input carries through to the views, so the data starts at the origin plus
  // the 24-byte header.
  EXPECT_EQ(file.Value().Data().Origin, 0x100u + 24);
  EXPECT_EQ(file.Value().Data().Size, size - 24);
}

TEST(FfsFile, ReadsTheLargeForm) {
  // 32 bytes of header and 5 of data, 37 in all. The size must be set in ExtendedSize before the
  // header is copied into the bytes, since Put takes the header as it is then.
  Bytes bytes(sizeof(pi::EFI_FFS_FILE_HEADER2) + 5, 0x11);
  pi::EFI_FFS_FILE_HEADER2 header{};
  header.Header.Name = Name;
  header.Header.Type = pi::EFI_FV_FILETYPE_RAW;
  header.Header.Attributes = pi::FFS_ATTRIB_LARGE_FILE;
  header.ExtendedSize = bytes.size();
  Put(bytes, 0, header);
  bytes[State] = pi::FfsValidFileState; // erase polarity 0: stored as it is
  firmware_test::RepairFileChecksums(bytes, 0);
  const formats::Result<formats::FfsFile> file = formats::ReadFfsFile(Input(bytes), false);
  ASSERT_TRUE(file.Ok()) << file.Failure().What;
  EXPECT_TRUE(file.Value().Large());
  EXPECT_EQ(file.Value().HeaderSize, 32u);
  EXPECT_EQ(file.Value().Size, 37u);
  // The header checksum covers ExtendedSize.
  bytes[24] ^= 1;
  ExpectRefusal(formats::ReadFfsFile(Input(bytes), false).Failure(), {0, "header checksum"});
}

// One set of state bits with its outcome. Where a refusal is given, the expected state is not
// looked at.
struct StateCase {
  uint8_t state; // the bits set, before the polarity stores them
  formats::FileState expected;
  const char* refusal; // null: read
};

class FfsFileState : public testing::TestWithParam<StateCase> {};

// The highest bit set counts, stored complemented in a volume of erase polarity 1.
TEST_P(FfsFileState, IsTheHighestBitSet) {
  for (bool polarity : {true, false}) {
    SCOPED_TRACE(polarity);
    Bytes bytes = FreeformFile();
    // The complement is taken as an int, so the cast cuts it back to one byte: 0x07 is stored as
    // 0xF8. The checksums are not repaired, because the header checksum does not cover State.
    bytes[State] = polarity ? static_cast<uint8_t>(~GetParam().state) : GetParam().state;
    const formats::Result<formats::FfsFile> file = formats::ReadFfsFile(Input(bytes), polarity);
    if (GetParam().refusal != nullptr) {
      ExpectRefusal(file.Failure(), {State, GetParam().refusal});
    } else {
      ASSERT_TRUE(file.Ok()) << file.Failure().What;
      EXPECT_EQ(file.Value().State, GetParam().expected);
    }
  }
}

// 0x17 has bit 4 set but not bit 3 and still means deleted, so gaps below the highest bit do not
// matter. 0x3F has bit 5 on top and marks the header invalid. 0x03 and 0x00 lack bit 2, so the
// file's data was never declared complete.
INSTANTIATE_TEST_SUITE_P(
    States, FfsFileState,
    testing::Values(StateCase{0x07, formats::FileState::Valid, nullptr},
                    StateCase{0x0F, formats::FileState::MarkedForUpdate, nullptr},
                    StateCase{0x1F, formats::FileState::Deleted, nullptr},
                    StateCase{0x17, formats::FileState::Deleted, nullptr},
                    StateCase{0x3F, formats::FileState::Valid, "header invalid"},
                    StateCase{0x03, formats::FileState::Valid, "not yet complete"},
                    StateCase{0x00, formats::FileState::Valid, "not yet complete"}));

TEST(FfsFile, TakesTheDataAlignmentFromTheAttributes) {
  // Bits 3 to 5 select the alignment, and bit 1 switches to the second scale that starts at 128
  // KiB. The same 7 therefore gives 64 KiB without bit 1 and 16 MiB with it. The shift binds
  // tighter than the OR in the last entry.
  const struct {
    uint8_t attributes;
    uint32_t alignment;
  } cases[] = {{0, 1},          {1 << 3, 16},        {2 << 3, 128},
               {7 << 3, 65536}, {2 | 0, 128 * 1024}, {2 | 7 << 3, 16 * 1024 * 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.attributes));
    Bytes bytes = FreeformFile();
    bytes[Attributes] = static_cast<uint8_t>(c.attributes | pi::FFS_ATTRIB_CHECKSUM);
    // The attributes are covered by the header checksum, so each change needs the repair or the
    // file is refused before its alignment is read.
    firmware_test::RepairFileChecksums(bytes, 0);
    EXPECT_EQ(formats::ReadFfsFile(Input(bytes), true).Value().DataAlignment, c.alignment);
  }
}

TEST(FfsFile, NamesTheTypesPiDefines) {
  // The null names are values between or outside the defined types: 0x00, 0x10 just above the
  // standard types, and 0xBF just below the OEM range.
  const struct {
    uint8_t type;
    const char* name;
  } cases[] = {{0x06, "PEIM"}, {0x01, "RAW"},   {0x0F, "MM_CORE_STANDALONE"},
               {0xC5, "OEM"},  {0xE1, "DEBUG"}, {0xF0, "FFS_PAD"},
               {0xF5, "FFS"},  {0x00, nullptr}, {0x10, nullptr},
               {0xBF, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    const char* name = formats::FileTypeName(c.type);
    // Compares first whether there is a name at all; the texts are compared only when both exist.
    EXPECT_EQ(name == nullptr, c.name == nullptr);
    if (name != nullptr && c.name != nullptr) {
      EXPECT_STREQ(name, c.name);
    }
  }
  EXPECT_TRUE(formats::FileTypeHasSections(pi::EFI_FV_FILETYPE_PEIM));
  EXPECT_FALSE(formats::FileTypeHasSections(pi::EFI_FV_FILETYPE_RAW));
  EXPECT_FALSE(formats::FileTypeHasSections(pi::EFI_FV_FILETYPE_FFS_PAD));
}

// With repair set, the damaged field reaches its own check instead of failing the header checksum.
// Without it, the checksum is the check under test, the damage is caught without a repair, or the
// case repairs what it needs itself.
struct BrokenFile {
  const char* name;
  std::function<void(Bytes& file)> damage;
  bool repair; // recompute the checksums after the damage
  Refusal refusal;
};

class MalformedFfsFile : public testing::TestWithParam<BrokenFile> {};

TEST_P(MalformedFfsFile, IsRefusedAtTheOffsetOfWhatIsWrong) {
  // The damage comes before the repair, as the checksums must be computed over the damaged bytes.
  Bytes bytes = FreeformFile();
  GetParam().damage(bytes);
  if (GetParam().repair) {
    firmware_test::RepairFileChecksums(bytes, 0);
  }
  ExpectRefusal(formats::ReadFfsFile(Input(bytes), true).Failure(), GetParam().refusal);
}

// The offset names the field at fault: 17 for the file checksum, 18 for the type, 20 for the
// three-byte size and 24 for ExtendedSize. A header that is cut short or fails its checksum is
// reported at 0. The Truncated case removes one byte of data while Size still counts it.
INSTANTIATE_TEST_SUITE_P(
    Files, MalformedFfsFile,
    testing::Values(
        BrokenFile{"ShorterThanAHeader", [](Bytes& f) { f.resize(10); }, false, {0, "runs past"}},
        BrokenFile{"LargeHeaderCut",
                   [](Bytes& f) {
                     // 24 bytes hold the small header completely, but the large flag asks for 32.
                     f.resize(24);
                     f[Attributes] |= pi::FFS_ATTRIB_LARGE_FILE;
                   },
                   false,
                   {0, "large FFS file header runs past"}},
        BrokenFile{"HeaderChecksum", [](Bytes& f) { f[3] ^= 1; }, false, {0, "header checksum"}},
        BrokenFile{"LargerThanFourGiB",
                   [](Bytes& f) {
                     // Makes sure there is room for the 8 bytes of ExtendedSize at 24. The value 1
                     // << 32 is 4 GiB, which no longer fits a 32-bit size.
                     f.resize(40);
                     f[Attributes] |= pi::FFS_ATTRIB_LARGE_FILE;
                     Put(f, 24, uint64_t{1} << 32);
                   },
                   true,
                   {24, "larger than 4 GiB"}},
        BrokenFile{"UnknownType", [](Bytes& f) { f[18] = 0x40; }, true, {18, "not one PI defines"}},
        BrokenFile{"TypeAll", [](Bytes& f) { f[18] = 0; }, true, {18, "not one PI defines"}},
        BrokenFile{"SmallerThanItsHeader",
                   [](Bytes& f) { f[20] = 8, f[21] = 0; },
                   true,
                   {20, "smaller than its header"}},
        BrokenFile{"Truncated", [](Bytes& f) { f.pop_back(); }, false, {20, "truncated"}},
        BrokenFile{"DataChecksum", [](Bytes& f) { f.back() ^= 1; }, false, {17, "data checksum"}},
        BrokenFile{"FixedChecksumNot0xAA",
                   [](Bytes& f) {
                     // Without the checksum attribute, the file checksum must be the fixed value
                     // 0xAA. The first repair suits the file to its new attributes, then byte 17
                     // is spoiled, and the last repair leaves the header valid so that byte 17 is
                     // what gets refused.
                     f[Attributes] = 0;
                     firmware_test::RepairFileChecksums(f, 0);
                     f[17] = 0xAB;
                     firmware_test::RepairHeaderChecksum(f, 0);
                   },
                   false,
                   {17, "other than 0xAA"}}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace formats_test
