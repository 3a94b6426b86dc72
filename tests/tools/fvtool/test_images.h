// A small PE32 image laid out to execute in place (sections at their RVA in the file, 32-byte
// alignment) with three absolute addresses and their base relocations, and variants of it that
// break one rule each.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/fvtool/common/bytes.h"

namespace fvtool::test {

inline constexpr uint32_t TestImageBase = 0x00010000;
inline constexpr uint32_t TestEntryPoint = 0x1C0;
inline constexpr uint32_t TestSizeOfImage = 0x240;
inline constexpr uint32_t TestSectionTable = 0x138; // what a TE form strips
// RVAs of the relocated addresses: two in .text, one in .data.
inline constexpr uint32_t TestRelocationSites[] = {0x1D0, 0x1E0, 0x204};
// File offsets of fields a test breaks.
inline constexpr uint32_t TestRelocationBlock = 0x220;          // .reloc's first (only) block
inline constexpr uint32_t TestSectionHeader = TestSectionTable; // .text, then .data, .reloc

struct TestImageOptions {
  // Entries added to the relocation block (type << 12 | offset into page 0).
  std::vector<uint16_t> extra_relocations;
};

Bytes MakeTestPe32(const TestImageOptions& options = {});

} // namespace fvtool::test
