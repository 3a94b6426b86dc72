// GUIDs on fvtool's command line and in its listings: the registry form both ways, and the
// refusal of anything else.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "pi/guids.h"
#include "tools/fvtool/common/guid_text.h"

namespace fvtool {
namespace {

// The first three groups are integers, printed most significant digit first whatever their order
// in memory, while the last eight bytes print as stored. Writing gives capitals; reading takes
// small letters too.
TEST(GuidText, ReadsBackWhatItWritesWithTheFieldsInTheirByteOrder) {
  const pi::Guid guid = pi::guids::TokenPcdPpi;
  EXPECT_EQ(GuidText(guid), "06E81C58-4AD7-44BC-8390-F10265F72480");
  EXPECT_EQ(ParseGuid("06e81c58-4ad7-44bc-8390-f10265f72480"), guid);
  EXPECT_EQ(ParseGuid(GuidText(pi::guids::MeasuredBootPeiFile)), pi::guids::MeasuredBootPeiFile);
}

TEST(GuidText, NamesTheGuidsItKnows) {
  EXPECT_EQ(GuidName(pi::guids::EFI_PEI_PCD_PPI), "EFI_PEI_PCD_PPI");
  EXPECT_EQ(GuidName(pi::guids::TokenPcdPpi), "TokenPcdPpi");
  // A GUID without a known name is shown in its registry form, so a listing still identifies it.
  EXPECT_EQ(GuidName(pi::guids::CryptoServicesPpi), GuidText(pi::guids::CryptoServicesPpi));
}

class MalformedGuidTest : public testing::TestWithParam<const char*> {};

TEST_P(MalformedGuidTest, IsRefused) {
  EXPECT_THROW(ParseGuid(GetParam()), std::invalid_argument);
}

// Among the texts are one digit too few, one too many, a wrong separator, a letter that is not
// hexadecimal, and braces around an otherwise valid GUID.
INSTANTIATE_TEST_SUITE_P(Texts, MalformedGuidTest,
                         testing::Values("", "06E81C58-4AD7-44BC-8390-F10265F7248",
                                         "06E81C58-4AD7-44BC-8390-F10265F724800",
                                         "06E81C58+4AD7-44BC-8390-F10265F72480",
                                         "06E81C5G-4AD7-44BC-8390-F10265F72480",
                                         "{06E81C58-4AD7-44BC-8390-F10265F72480}"));

} // namespace
} // namespace fvtool
