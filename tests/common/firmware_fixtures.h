// Firmware inputs for the tests of their readers and tools, assembled by hand from pi/: a small
// PE32 image laid out to execute in place and its TE form, sections, FFS files and volumes with
// their checksums, and the repair of checksums after a test changed a field, so that a reader gets
// past the checksums to the fault the test put there.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pi/base.h"
#include "pi/ffs.h"

namespace firmware_test {

using Bytes = std::vector<uint8_t>;

template <typename T> void Put(Bytes& bytes, size_t at, const T& value) {
  std::memcpy(bytes.data() + at, &value, sizeof(T));
}
template <typename T> T Get(const Bytes& bytes, size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}
Bytes Concat(const Bytes& a, const Bytes& b);

// The PE32 test image: three sections at their RVAs in the file (32-byte alignment), three
// absolute addresses and their base relocations.
inline constexpr uint32_t TestImageBase = 0x00010000;
inline constexpr uint32_t TestEntryPoint = 0x1C0;
inline constexpr uint32_t TestSizeOfImage = 0x240;
inline constexpr uint32_t TestHeadersSize = 0x1C0;
inline constexpr uint32_t TestOptionalHeader = 0x40 + 4 + 20;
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
// The TE form of a PE32 image whose section table is at TestSectionTable: the TE header in place
// of everything before it.
Bytes MakeTestTe(const Bytes& pe32 = MakeTestPe32());

// A section with the 4-byte header.
Bytes MakeSection(uint8_t type, const Bytes& body);
// NUL-terminated UCS-2.
Bytes Ucs2(const std::string& text);

// A file of erase polarity 1: the sections each at a 4-byte boundary, both checksums, State of
// a valid file.
Bytes MakeFile(const pi::Guid& name, uint8_t type, const std::vector<Bytes>& sections,
               uint8_t attributes = pi::FFS_ATTRIB_CHECKSUM);
// A RAW file of `size` data bytes, without a data checksum.
Bytes MakeRawFile(const pi::Guid& name, uint32_t size);

// An FFS2 volume of erase polarity 1 and 8-byte alignment, `length` bytes in one block, the files
// each at the next 8-byte boundary after the header of 72 bytes, the rest erased.
Bytes MakeVolume(const std::vector<Bytes>& files, uint32_t length = 0x1000);

// Recomputes the header checksum of the file whose header is at `offset`.
void RepairHeaderChecksum(Bytes& bytes, uint64_t offset);
// Recomputes both checksums of the file whose header is at `offset` (only the header's when its
// size leaves no data within `bytes`).
void RepairFileChecksums(Bytes& bytes, uint64_t offset);
// Recomputes the volume header checksum.
void RepairVolumeChecksum(Bytes& volume);

} // namespace firmware_test
