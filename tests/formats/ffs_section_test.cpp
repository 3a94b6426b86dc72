// The sections of a file's data: 4-byte boundaries, the large header, the texts of the
// user-interface and version sections, and every malformed case refused at its offset.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "formats/ffs_section.h"
#include "tests/formats/reader_test_support.h"

namespace formats_test {
namespace {

using firmware_test::Concat;
using firmware_test::MakeSection;
using firmware_test::Put;
using firmware_test::Ucs2;

constexpr size_t DataOrigin = 0x40; // where the data lies in the input

// A RAW section of one byte, padding, a USER_INTERFACE section: sections at 0 and 8.
Bytes TwoSections() {
  // The RAW section takes 4 + 1 = 5 bytes and is padded to 8. The second section has 4 bytes of
  // header and 8 of text, three characters and a NUL, so the data ends at 20.
  Bytes data = MakeSection(pi::EFI_SECTION_RAW, {0xAB});
  data.resize(8, 0);
  return Concat(data, MakeSection(pi::EFI_SECTION_USER_INTERFACE, Ucs2("Pei")));
}

// Collects the sections up to the end or the first error, which goes to the caller through error.
// The sections are views into data and are valid only as long as it lives.
std::vector<formats::FfsSection> Walk(const Bytes& data, formats::Error* error) {
  formats::SectionWalk walk(Input(data, DataOrigin));
  std::vector<formats::FfsSection> sections;
  for (const formats::FfsSection& section : walk) {
    sections.push_back(section);
  }
  *error = walk.TakeError();
  return sections;
}

TEST(SectionWalk, YieldsEachSectionAtItsFourByteBoundary) {
  const Bytes data = TwoSections();
  formats::Error error;
  const std::vector<formats::FfsSection> sections = Walk(data, &error);
  ASSERT_FALSE(error) << error.What;
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].Type, pi::EFI_SECTION_RAW);
  EXPECT_EQ(sections[0].Whole.Origin, DataOrigin);
  // The size is the one the header states; the three bytes of padding up to the next boundary do
  // not belong to the section.
  EXPECT_EQ(sections[0].Size, 5u);
  EXPECT_EQ(sections[0].Body().Size, 1u);
  EXPECT_EQ(sections[0].Body().Data[0], 0xAB);
  EXPECT_EQ(sections[1].Type, pi::EFI_SECTION_USER_INTERFACE);
  EXPECT_EQ(sections[1].Whole.Origin, DataOrigin + 8);
  EXPECT_EQ(sections[1].Body().Origin, DataOrigin + 12);
  // The body points into the caller's bytes, so nothing is copied.
  EXPECT_EQ(sections[1].Body().Data, data.data() + 12);
}

TEST(SectionWalk, ReadsTheLargeHeader) {
  Bytes data(8 + 3, 0x77);
  // Three size bytes of 0xFF announce the large header, whose 32-bit size follows the type. The 11
  // counts the header itself: 8 + 3.
  Put(data, 0, pi::EFI_COMMON_SECTION_HEADER2{{0xFF, 0xFF, 0xFF}, pi::EFI_SECTION_RAW, 11});
  formats::Error error;
  const std::vector<formats::FfsSection> sections = Walk(data, &error);
  ASSERT_FALSE(error) << error.What;
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].HeaderSize, 8u);
  EXPECT_EQ(sections[0].Body().Size, 3u);
}

TEST(SectionWalk, TakesEmptyDataAsNoSections) {
  formats::Error error;
  // No bytes at all are a valid end and not a header cut short.
  EXPECT_TRUE(Walk({}, &error).empty());
  EXPECT_FALSE(error);
}

struct BrokenSections {
  const char* name;
  std::function<void(Bytes& data)> damage;
  Refusal refusal; // the offset counted from the data's start
};

class MalformedSections : public testing::TestWithParam<BrokenSections> {};

// Only the error is checked here; sections read before the damaged one may have been yielded
// already.
TEST_P(MalformedSections, AreRefusedAtTheOffsetOfWhatIsWrong) {
  Bytes data = TwoSections();
  GetParam().damage(data);
  formats::Error error;
  const std::vector<formats::FfsSection> sections = Walk(data, &error);
  ExpectRefusal(error, {DataOrigin + GetParam().refusal.offset, GetParam().refusal.what});
}

// Three bytes after the section that ends at 20 are too few for a 4-byte header. The cut large
// header has 6 of its 8 bytes. An unknown type is reported at the type byte, 8 + 3 = 11, and a
// wrong size at the section's start. There, a size of 3 is below the 4-byte header, and 0x40 is
// more than the 12 bytes that remain.
INSTANTIATE_TEST_SUITE_P(Sections, MalformedSections,
                         testing::Values(BrokenSections{"BytesTooFewForAHeader",
                                                        [](Bytes& d) { d.resize(d.size() + 3, 0); },
                                                        {20, "section header runs past"}},
                                         BrokenSections{
                                             "LargeHeaderCut",
                                             [](Bytes& d) { d = {0xFF, 0xFF, 0xFF, 0x19, 1, 0}; },
                                             {0, "large section header runs past"}},
                                         BrokenSections{"UnknownType",
                                                        [](Bytes& d) { d[8 + 3] = 0x1A; },
                                                        {11, "section type is not one PI defines"}},
                                         BrokenSections{"SmallerThanItsHeader",
                                                        [](Bytes& d) { d[8] = 3; },
                                                        {8, "smaller than its header"}},
                                         BrokenSections{"RunsPastTheData",
                                                        [](Bytes& d) { d[8] = 0x40; },
                                                        {8, "runs past the end of its file"}}),
                         [](const auto& info) { return info.param.name; });

TEST(SectionText, IsTheUcs2TextUpToItsNul) {
  // The character behind the NUL must not count towards the length, which stays 3. The 0xE9 checks
  // that a character above 0x7F comes back as its plain value.
  const Bytes body = Concat(Ucs2("Pe\xE9"), {'x', 0});
  const formats::Result<formats::Ucs2Text> text = formats::ReadUcs2Text(Input(body));
  ASSERT_TRUE(text.Ok());
  ASSERT_EQ(text.Value().Length(), 3u);
  EXPECT_EQ(text.Value().At(0), 'P');
  EXPECT_EQ(text.Value().At(2), 0xE9);
  // The three bytes end in half a character, so there is no complete NUL to find. The refusal
  // points to the start of the text, as it does for the empty input.
  ExpectRefusal(formats::ReadUcs2Text(Input({'P', 0, 'e'}, 7)).Failure(),
                {7, "no terminating NUL"});
  ExpectRefusal(formats::ReadUcs2Text(Input({}, 7)).Failure(), {7, "no terminating NUL"});
}

TEST(SectionText, TheVersionSectionIsItsBuildNumberAndText) {
  // The build number is little-endian, so the bytes 34 12 read as 0x1234, and the text starts
  // right behind it.
  const Bytes body = Concat({0x34, 0x12}, Ucs2("1.0"));
  const formats::Result<formats::VersionSection> version = formats::ReadVersionSection(Input(body));
  ASSERT_TRUE(version.Ok());
  EXPECT_EQ(version.Value().BuildNumber, 0x1234);
  EXPECT_EQ(version.Value().Version.Length(), 3u);
  ExpectRefusal(formats::ReadVersionSection(Input({1}, 5)).Failure(),
                {5, "shorter than its build number"});
  // The build number is complete here but the text lacks its NUL. The text starts at 5 + 2 = 7,
  // and the refusal is reported there.
  ExpectRefusal(formats::ReadVersionSection(Input({1, 0, 'x', 0}, 5)).Failure(),
                {7, "no terminating NUL"});
}

TEST(SectionTypeName, NamesTheTypesPiDefines) {
  EXPECT_STREQ(formats::SectionTypeName(pi::EFI_SECTION_PEI_DEPEX), "PEI_DEPEX");
  EXPECT_STREQ(formats::SectionTypeName(pi::EFI_SECTION_TE), "TE");
  EXPECT_STREQ(formats::SectionTypeName(pi::EFI_SECTION_GUID_DEFINED), "GUID_DEFINED");
  // Values without a definition yield null and not an empty text, so a caller must test the result
  // before printing it.
  EXPECT_EQ(formats::SectionTypeName(0x00), nullptr);
  EXPECT_EQ(formats::SectionTypeName(0x1A), nullptr);
  EXPECT_EQ(formats::SectionTypeName(0x04), nullptr);
}

} // namespace
} // namespace formats_test
