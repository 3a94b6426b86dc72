// The stores the ROM-write recorder skips instead of single-stepping: each plain MOV to memory is
// decoded to its length, address and size (a wrong length resumes the module inside an
// instruction), and every other instruction, and every one cut short, is left to the single step.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platforms/qemu/store_instruction.h"

namespace {

using Bytes = std::vector<uint8_t>;

// EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI.
constexpr qemu::GeneralRegisters Registers = {
    {0x00001000, 0x00000011, 0x00000022, 0xFFFC3460, 0x0017FF00, 0xFFFE0000, 0xFFFC0000, 0x77}};

// One encoding and what it must decode to. Code holds exactly one instruction with nothing after
// it, because its size is also the expected length.
struct StoreCase {
  std::string Name;
  Bytes Code;
  // The effective address after the registers in Registers are applied, kept to 32 bits.
  uint32_t Address;
  // Bytes written: 1 for the byte opcodes, 4 for the others, and 2 when the 0x66 prefix is
  // present.
  uint32_t Size;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const StoreCase& c, std::ostream* out) {
  *out << c.Name;
}

// Both tests below run over the same encodings, so each one is checked whole and at every shorter
// length.
class PlainStores : public ::testing::TestWithParam<StoreCase> {};

TEST_P(PlainStores, DecodeToTheirLengthAddressAndSize) {
  const StoreCase& c = GetParam();
  Bytes code = c.Code;
  code.insert(code.end(), {0x90, 0x90, 0x90}); // what follows must not count
  qemu::PlainStore store{};
  ASSERT_TRUE(
      qemu::DecodePlainStore(code.data(), static_cast<uint32_t>(code.size()), Registers, &store));
  // Equal to the size of the case's own code, so the three added bytes are not counted.
  EXPECT_EQ(store.Length, c.Code.size());
  EXPECT_EQ(store.Address, c.Address);
  EXPECT_EQ(store.Size, c.Size);
}

TEST_P(PlainStores, CutShortAreLeftToTheStep) {
  const StoreCase& c = GetParam();
  // The remaining bytes do exist in the vector, so a decoder that looks past available would
  // succeed and fail this test. A six-byte instruction is tried with 0 to 5 bytes.
  for (uint32_t available = 0; available < c.Code.size(); ++available) {
    qemu::PlainStore store{};
    EXPECT_FALSE(qemu::DecodePlainStore(c.Code.data(), available, Registers, &store))
        << available << " bytes";
  }
}

// ModRM 0x05 means a bare 32-bit address, so 64 34 FC FF reads as 0xFFFC3464. In BaseDisplacement8
// the 0xF0 is sign-extended to -16: 0xFFFC3460 - 0x10 = 0xFFFC3450. In BaseIndexScale the SIB byte
// 0x8E is ESI + ECX * 4, so the address is 0xFFFC0000 + 0x44 + 8 = 0xFFFC004C. AddressWraps adds
// 0x40000 to 0xFFFC0000, which is 2^32 and wraps to 0. LongestInstruction is thirteen prefixes and
// a two-byte MOV.
INSTANTIATE_TEST_SUITE_P(
    Encodings, PlainStores,
    ::testing::Values(
        // movb %al, 0xfffc3464 and the other forms with an absolute address.
        StoreCase{"MovByteAbsolute", {0x88, 0x05, 0x64, 0x34, 0xFC, 0xFF}, 0xFFFC3464, 1},
        StoreCase{"MovAbsolute", {0x89, 0x0D, 0x64, 0x34, 0xFC, 0xFF}, 0xFFFC3464, 4},
        StoreCase{"MovWordAbsolute", {0x66, 0x89, 0x05, 0x64, 0x34, 0xFC, 0xFF}, 0xFFFC3464, 2},
        StoreCase{"MovImmediateByte", {0xC6, 0x05, 0xFF, 0x3F, 0xFE, 0xFF, 0x01}, 0xFFFE3FFF, 1},
        StoreCase{"MovImmediate",
                  {0xC7, 0x05, 0x68, 0x34, 0xFC, 0xFF, 0x21, 0x01, 0x00, 0x00},
                  0xFFFC3468,
                  4},
        StoreCase{"MovImmediateWord",
                  {0x66, 0xC7, 0x05, 0x68, 0x34, 0xFC, 0xFF, 0x21, 0x01},
                  0xFFFC3468,
                  2},
        StoreCase{"MovOffsetByte", {0xA2, 0x60, 0x34, 0xFC, 0xFF}, 0xFFFC3460, 1},
        StoreCase{"MovOffset", {0xA3, 0x60, 0x34, 0xFC, 0xFF}, 0xFFFC3460, 4},
        StoreCase{"MovOffsetWord", {0x66, 0xA3, 0x60, 0x34, 0xFC, 0xFF}, 0xFFFC3460, 2},
        // The ModRM and SIB forms, each address from the registers above.
        StoreCase{"Base", {0x89, 0x03}, 0xFFFC3460, 4},
        StoreCase{"BaseDisplacement8", {0x89, 0x43, 0xF0}, 0xFFFC3450, 4},
        StoreCase{"BaseDisplacement32", {0x89, 0x83, 0x08, 0x00, 0x00, 0x00}, 0xFFFC3468, 4},
        StoreCase{"EbpDisplacement8", {0x89, 0x45, 0x00}, 0xFFFE0000, 4},
        StoreCase{"Esp", {0x89, 0x04, 0x24}, 0x0017FF00, 4},
        StoreCase{"BaseIndexScale", {0x89, 0x44, 0x8E, 0x08}, 0xFFFC0000 + 0x11 * 4 + 8, 4},
        StoreCase{"IndexScaleNoBase",
                  {0x89, 0x04, 0x8D, 0x00, 0x30, 0xFC, 0xFF},
                  0xFFFC3000 + 0x11 * 4,
                  4},
        StoreCase{"SibEbpNoIndex", {0x89, 0x44, 0x25, 0x10}, 0xFFFE0010, 4},
        StoreCase{"ImmediateByteOnStack", {0xC6, 0x44, 0x24, 0x03, 0x7F}, 0x0017FF03, 1},
        StoreCase{"AddressWraps", {0x89, 0x86, 0x00, 0x00, 0x04, 0x00}, 0x00000000, 4},
        // Flat segment prefixes change nothing; fifteen bytes is the longest instruction.
        StoreCase{"DsPrefix", {0x3E, 0x89, 0x03}, 0xFFFC3460, 4},
        StoreCase{"LongestInstruction",
                  {0x2E, 0x36, 0x26, 0x3E, 0x2E, 0x36, 0x26, 0x3E, 0x2E, 0x36, 0x26, 0x3E, 0x3E,
                   0x89, 0x03},
                  0xFFFC3460,
                  4}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return info.param.Name; });

// Needs no expected values, because the only right answer is a refusal.
struct OtherCase {
  std::string Name;
  Bytes Code;
};

void PrintTo(const OtherCase& c, std::ostream* out) {
  *out << c.Name;
}

class OtherInstructions : public ::testing::TestWithParam<OtherCase> {};

TEST_P(OtherInstructions, AreLeftToTheStep) {
  Bytes code = GetParam().Code;
  // Padding to one byte past the longest instruction means that no case is refused merely for
  // running out of bytes. SixteenBytes, fourteen prefixes and a two-byte MOV, is complete and must
  // be refused for its length.
  code.resize(qemu::MaxInstructionLength + 1, 0x90);
  qemu::PlainStore store{};
  EXPECT_FALSE(
      qemu::DecodePlainStore(code.data(), static_cast<uint32_t>(code.size()), Registers, &store));
}

// ModRM 0xC3 and 0xC0 name a register, not memory. 0x0D after 0xC6 has a reg field of 1, where
// only 0 is MOV. FS and GS can add a base that the eight registers do not give, and 0x67 changes
// how ModRM is read. The rest do more than a plain MOV: AddToMemory depends on the old value in
// memory, and Push also moves ESP.
INSTANTIATE_TEST_SUITE_P(
    Encodings, OtherInstructions,
    ::testing::Values(OtherCase{"RegisterDestination", {0x89, 0xC3}},
                      OtherCase{"ImmediateToRegister", {0xC7, 0xC0, 0x01, 0x00, 0x00, 0x00}},
                      OtherCase{"UndefinedImmediateForm",
                                {0xC6, 0x0D, 0xFF, 0x3F, 0xFE, 0xFF, 0x01}},
                      OtherCase{"FsBase", {0x64, 0x89, 0x03}},
                      OtherCase{"GsBase", {0x65, 0x89, 0x03}},
                      OtherCase{"AddressSize", {0x67, 0x89, 0x03}},
                      OtherCase{"Lock", {0xF0, 0x89, 0x03}}, OtherCase{"Rep", {0xF3, 0x89, 0x03}},
                      OtherCase{"StringStore", {0xAA}}, OtherCase{"RepStringStore", {0xF3, 0xAB}},
                      OtherCase{"AddToMemory", {0x80, 0x05, 0xFF, 0x3F, 0xFE, 0xFF, 0x00}},
                      OtherCase{"Exchange", {0x87, 0x03}}, OtherCase{"Push", {0x50}},
                      OtherCase{"TwoByteOpcode", {0x0F, 0x11, 0x03}},
                      OtherCase{"SixteenBytes",
                                {0x2E, 0x36, 0x26, 0x3E, 0x2E, 0x36, 0x26, 0x3E, 0x2E, 0x36, 0x26,
                                 0x3E, 0x3E, 0x3E, 0x89, 0x03}}),
    [](const ::testing::TestParamInfo<OtherCase>& info) { return info.param.Name; });

} // namespace
