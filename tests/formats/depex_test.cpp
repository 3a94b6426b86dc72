// PEI dependency expressions: the walk of their instructions, their value against the installed
// PPIs, the shipped module's expression, and every malformed expression refused at its offset
// before any PPI is asked about.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "formats/depex.h"
#include "formats/ffs_section.h"
#include "formats/firmware_volume.h"
#include "pi/guids.h"
#include "tests/formats/reader_test_support.h"

namespace formats_test {
namespace {

// The two GUIDs differ only in their first field and are zero elsewhere.
constexpr pi::Guid A{0xA, 0, 0, {0}};
constexpr pi::Guid B{0xB, 0, 0, {0}};

// A PUSH is its opcode byte with the 16 bytes of the GUID right behind it, 17 bytes in all. The
// resize comes first so that Put has room to write the GUID at offset 1.
Bytes Push(const pi::Guid& guid) {
  Bytes bytes{pi::EFI_DEP_PUSH};
  bytes.resize(1 + sizeof(guid));
  firmware_test::Put(bytes, 1, guid);
  return bytes;
}

// Joins the parts in order, without separators. An instruction's offset is therefore the sum of
// the lengths before it: 17 for a Push, 1 for each plain opcode. The offsets expected below are
// counted this way.
Bytes Expression(std::initializer_list<Bytes> parts) {
  Bytes expression;
  for (const Bytes& part : parts) {
    expression = firmware_test::Concat(expression, part);
  }
  return expression;
}

const Bytes And{pi::EFI_DEP_AND};
const Bytes Or{pi::EFI_DEP_OR};
const Bytes Not{pi::EFI_DEP_NOT};
const Bytes True{pi::EFI_DEP_TRUE};
const Bytes False{pi::EFI_DEP_FALSE};
const Bytes End{pi::EFI_DEP_END};

// The installed PPIs, and how often the evaluator asked.
struct Ppis {
  std::vector<pi::Guid> installed;
  // Mutable because the callback gets its context as a pointer to const and still has to count.
  mutable int asked = 0;
};

// The callback handed to the evaluator, which passes the context pointer through untyped, so it
// must point to a Ppis. The count rises before the search, so a PPI that is not installed counts
// as asked too.
bool Installed(const pi::Guid& ppi, const void* context) {
  const auto* ppis = static_cast<const Ppis*>(context);
  ++ppis->asked;
  for (const pi::Guid& guid : ppis->installed) {
    if (guid == ppi) {
      return true;
    }
  }
  return false;
}

formats::Result<bool> Evaluate(const Bytes& expression, const Ppis& ppis) {
  return formats::EvaluatePeiDepex(Input(expression), Installed, &ppis);
}

TEST(DepexWalk, YieldsTheInstructionsWithTheirOffsetsAndGuids) {
  const Bytes expression = Expression({Push(A), Push(B), And, End});
  // The origin 0x30 shows that the walk reports offsets within the whole input and not within the
  // expression.
  formats::DepexWalk walk(Input(expression, 0x30));
  std::vector<formats::DepexInstruction> instructions;
  for (const formats::DepexInstruction& instruction : walk) {
    instructions.push_back(instruction);
  }
  // The loop ends in the same way at an error as at the end of the expression, so the error has to
  // be taken before the instructions are trusted to be complete.
  ASSERT_FALSE(walk.TakeError());
  ASSERT_EQ(instructions.size(), 4u);
  EXPECT_EQ(instructions[0].Offset, 0x30u);
  EXPECT_EQ(instructions[0].Guid, A);
  EXPECT_EQ(instructions[1].Offset, 0x30u + 17);
  EXPECT_EQ(instructions[1].Guid, B);
  EXPECT_EQ(instructions[2].Opcode, pi::EFI_DEP_AND);
  // Two PUSH instructions of 17 bytes and the one-byte AND come before END: 17 + 17 + 1 = 35.
  EXPECT_EQ(instructions[3].Offset, 0x30u + 35);
  EXPECT_EQ(instructions[3].Opcode, pi::EFI_DEP_END);
}

// One expression, the PPIs installed while it is evaluated, and the value it must give. The name
// becomes the suffix of the test's name, so it must be unique and alphanumeric.
struct ValueCase {
  const char* name;
  Bytes expression;
  std::vector<pi::Guid> installed;
  bool value;
};

class DepexValue : public testing::TestWithParam<ValueCase> {};

TEST_P(DepexValue, IsTheExpressionsValueForTheInstalledPpis) {
  const Ppis ppis{GetParam().installed};
  const formats::Result<bool> value = Evaluate(GetParam().expression, ppis);
  ASSERT_TRUE(value.Ok()) << value.Failure().What;
  EXPECT_EQ(value.Value(), GetParam().value);
  // Validation takes no PPIs, so a well-formed expression must pass it whether its value is true
  // or false.
  EXPECT_FALSE(formats::ValidatePeiDepex(Input(GetParam().expression)));
}

// AndOfBoth lists the PPIs in the reverse of the order they are pushed, so the order of
// installation must not matter. In Nested, with A alone, the left side is true OR false = true, B
// AND true is false, NOT makes it true, and the last AND gives true. Installing B as well turns
// the right side false, and the result with it.
INSTANTIATE_TEST_SUITE_P(
    Expressions, DepexValue,
    testing::Values(ValueCase{"True", Expression({True, End}), {}, true},
                    ValueCase{"False", Expression({False, End}), {A}, false},
                    ValueCase{"Installed", Expression({Push(A), End}), {A}, true},
                    ValueCase{"NotInstalled", Expression({Push(A), End}), {B}, false},
                    ValueCase{"AndOfOne", Expression({Push(A), Push(B), And, End}), {A}, false},
                    ValueCase{"AndOfBoth", Expression({Push(A), Push(B), And, End}), {B, A}, true},
                    ValueCase{"OrOfOne", Expression({Push(A), Push(B), Or, End}), {B}, true},
                    ValueCase{"OrOfNone", Expression({Push(A), Push(B), Or, End}), {}, false},
                    ValueCase{"Not", Expression({Push(A), Not, End}), {}, true},
                    // (A OR FALSE) AND NOT (B AND TRUE): the operands in their order.
                    ValueCase{"Nested",
                              Expression({Push(A), False, Or, Push(B), True, And, Not, And, End}),
                              {A},
                              true},
                    ValueCase{"NestedWithB",
                              Expression({Push(A), False, Or, Push(B), True, And, Not, And, End}),
                              {A, B},
                              false}),
    [](const auto& info) { return info.param.name; });

// The deepest stack an expression may hold, and its AND chain back to one value.
TEST(DepexValue, HoldsSixtyFourValuesAndNoMore) {
  // With the capacity of 64 this is 64 TRUE, 63 AND and one END. Each AND takes two values and
  // leaves one, so 63 of them bring 64 values down to the single one END needs.
  Bytes expression(formats::DepexStackCapacity, pi::EFI_DEP_TRUE);
  expression.insert(expression.end(), formats::DepexStackCapacity - 1, pi::EFI_DEP_AND);
  expression.push_back(pi::EFI_DEP_END);
  EXPECT_TRUE(Evaluate(expression, {}).Value());
  // One more value in front makes the last TRUE, now at offset 64, the 65th push. The refusal
  // names that instruction and not the ANDs after it.
  expression.insert(expression.begin(), pi::EFI_DEP_FALSE);
  ExpectRefusal(Evaluate(expression, {}).Failure(), {64, "too many values"});
}

// The module's file in the volume fvtool builds waits for both configuration PPIs.
TEST(DepexValue, TheShippedModuleWaitsForBothConfigurationPpis) {
  std::ifstream in(MB_VOLUME_FIXTURE, std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being parsed as the
  // declaration of a function.
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const formats::FirmwareVolume volume = formats::OpenVolume(Input(bytes)).Value();
  // A view into the bytes read above and not a copy, so those must outlive it. It keeps its
  // initial value if the volume has no such section, which the assertion after the loops catches.
  formats::Bytes depex;
  formats::VolumeFileWalk files(volume);
  for (const formats::FfsFile& file : files) {
    if (file.Type == pi::EFI_FV_FILETYPE_PEIM) {
      formats::SectionWalk sections(file.Data());
      for (const formats::FfsSection& section : sections) {
        // Sections of other types leave the view as it was; if there were several PEI_DEPEX
        // sections, the last would win.
        depex = section.Type == pi::EFI_SECTION_PEI_DEPEX ? section.Body() : depex;
      }
    }
  }
  ASSERT_NE(depex.Data, nullptr);
  // Neither PPI, each one alone, and both: only the last set may satisfy the expression, which
  // tells an AND of the two from an OR or from a single PUSH.
  const Ppis none{}, pcd{{pi::guids::EFI_PEI_PCD_PPI}}, token{{pi::guids::TokenPcdPpi}},
      both{{pi::guids::TokenPcdPpi, pi::guids::EFI_PEI_PCD_PPI}};
  EXPECT_FALSE(formats::EvaluatePeiDepex(depex, Installed, &none).Value());
  EXPECT_FALSE(formats::EvaluatePeiDepex(depex, Installed, &pcd).Value());
  EXPECT_FALSE(formats::EvaluatePeiDepex(depex, Installed, &token).Value());
  EXPECT_TRUE(formats::EvaluatePeiDepex(depex, Installed, &both).Value());
}

// The offset in the refusal counts from the start of the expression; the test adds the origin.
struct BrokenDepex {
  const char* name;
  Bytes expression;
  Refusal refusal;
};

class MalformedDepex : public testing::TestWithParam<BrokenDepex> {};

TEST_P(MalformedDepex, IsRefusedAtItsOffsetBeforeAnyPpiIsAsked) {
  constexpr size_t Origin = 0x100;
  ExpectRefusal(formats::ValidatePeiDepex(Input(GetParam().expression, Origin)),
                {Origin + GetParam().refusal.offset, GetParam().refusal.what});
  // Both PPIs are installed, so the evaluator would get an answer if it asked. The count must
  // still be zero, which shows that the whole expression is checked before the first PPI is looked
  // up.
  const Ppis ppis{{A, B}};
  const formats::Result<bool> value =
      formats::EvaluatePeiDepex(Input(GetParam().expression, Origin), Installed, &ppis);
  ExpectRefusal(value.Failure(), {Origin + GetParam().refusal.offset, GetParam().refusal.what});
  EXPECT_EQ(ppis.asked, 0);
}

// A missing END is reported at the end of the bytes, 0 for the empty expression and 17 after one
// PUSH, while a cut PUSH is reported at its opcode. In EndLeavesTwo, END stands at 1 + 17 = 18,
// behind TRUE and a PUSH. The expected texts may be just a part of the message.
INSTANTIATE_TEST_SUITE_P(
    Expressions, MalformedDepex,
    testing::Values(
        BrokenDepex{"Empty", {}, {0, "does not end with END"}},
        BrokenDepex{"NoEnd", Expression({Push(A)}), {17, "does not end with END"}},
        BrokenDepex{"BytesAfterEnd", Expression({True, End, True}), {2, "bytes after END"}},
        BrokenDepex{"BeforeIsNotPei",
                    Expression({Bytes{pi::EFI_DEP_BEFORE}, Push(A), End}),
                    {0, "not a PEI opcode"}},
        BrokenDepex{"AfterIsNotPei",
                    Expression({Bytes{pi::EFI_DEP_AFTER}, True, End}),
                    {0, "not a PEI opcode"}},
        BrokenDepex{"SorIsNotPei",
                    Expression({Bytes{pi::EFI_DEP_SOR}, True, End}),
                    {0, "not a PEI opcode"}},
        BrokenDepex{
            "UnknownOpcode", Expression({Push(A), Bytes{0x7F}, End}), {17, "not a PEI opcode"}},
        BrokenDepex{
            "TruncatedGuid", {pi::EFI_DEP_PUSH, 1, 2, 3}, {0, "PUSH without its whole GUID"}},
        BrokenDepex{"AndWithOneOperand",
                    Expression({Push(A), And, End}),
                    {17, "AND or OR without two operands"}},
        BrokenDepex{"OrWithoutOperands", Expression({Or, End}), {0, "AND or OR without two"}},
        BrokenDepex{"NotWithoutOperand", Expression({Not, True, End}), {0, "NOT without"}},
        BrokenDepex{"EndLeavesTwo",
                    Expression({True, Push(A), End}),
                    {18, "END does not leave exactly one value"}},
        BrokenDepex{"EndLeavesNone", Expression({End}), {0, "END does not leave exactly one"}}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace formats_test
