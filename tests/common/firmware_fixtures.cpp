/*
 * Builds firmware images in memory for tests, from the inside out. A small PE32 image can be
 * turned into a TE image; either can be wrapped as a section, sections are packed into a file, and
 * files are laid out in a volume. Each builder returns finished bytes that the next one copies in.
 * Sizes and checksums are filled in on the way, so a test that edits the bytes afterwards has to
 * call the matching repair function, unless a wrong checksum is what it wants.
 */
#include "tests/common/firmware_fixtures.h"

#include "pi/ffs_sections.h"
#include "pi/firmware_volume.h"
#include "pi/pe_coff.h"
#include "pi/te_image.h"

namespace firmware_test {

namespace {

// The sections adjoin: .text is 0x40 long and ends at 0x200, .data is 0x20 long and ends at 0x220.
// All three starts are multiples of the 32-byte alignment in the optional header.
constexpr uint32_t TextRva = 0x1C0;
constexpr uint32_t DataRva = 0x200;
constexpr uint32_t RelocRva = 0x220;
// Room for two block map entries: the one that describes the blocks and the zero entry that ends
// the map.
constexpr uint32_t VolumeHeaderLength =
    sizeof(pi::EFI_FIRMWARE_VOLUME_HEADER) + 2 * sizeof(pi::EFI_FV_BLOCK_MAP_ENTRY);

// The file offset is set equal to the RVA, so the bytes in the file are already laid out as in
// memory. The name is copied without its terminator and must fit the 8-byte field.
pi::EFI_IMAGE_SECTION_HEADER Section(const char* name, uint32_t rva, uint32_t virtual_size,
                                     uint32_t raw_size, uint32_t characteristics) {
  pi::EFI_IMAGE_SECTION_HEADER section{};
  std::memcpy(section.Name, name, std::strlen(name));
  section.VirtualAddress = rva;
  section.VirtualSize = virtual_size;
  section.SizeOfRawData = raw_size;
  section.PointerToRawData = rva;
  section.Characteristics = characteristics;
  return section;
}

// The sum wraps modulo 256, as the FFS checksums need.
uint8_t Sum8(const uint8_t* bytes, size_t size) {
  uint8_t sum = 0;
  for (size_t i = 0; i < size; ++i) {
    sum = static_cast<uint8_t>(sum + bytes[i]);
  }
  return sum;
}

// Little-endian, so 0x012345 is stored as 45 23 01. Bits above the 24th are dropped, so the value
// must stay below 16 MiB.
void PutSize24(uint8_t (&size)[3], size_t value) {
  size[0] = static_cast<uint8_t>(value);
  size[1] = static_cast<uint8_t>(value >> 8);
  size[2] = static_cast<uint8_t>(value >> 16);
}

} // namespace

Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  return joined;
}

Bytes MakeTestPe32(const TestImageOptions& options) {
  Bytes image(TestSizeOfImage, 0);
  pi::EFI_IMAGE_DOS_HEADER dos{};
  dos.e_magic = pi::EFI_IMAGE_DOS_SIGNATURE;
  dos.e_lfanew = sizeof(dos);
  Put(image, 0, dos);
  Put(image, dos.e_lfanew, pi::EFI_IMAGE_NT_SIGNATURE);
  pi::EFI_IMAGE_FILE_HEADER file{};
  file.Machine = pi::EFI_IMAGE_MACHINE_IA32;
  file.NumberOfSections = 3;
  file.SizeOfOptionalHeader = sizeof(pi::EFI_IMAGE_OPTIONAL_HEADER32);
  file.Characteristics = pi::EFI_IMAGE_FILE_EXECUTABLE_IMAGE | pi::EFI_IMAGE_FILE_32BIT_MACHINE |
                         pi::EFI_IMAGE_FILE_DLL;
  // The file header follows the 4-byte NT signature.
  Put(image, dos.e_lfanew + 4, file);
  // An 8-byte block header and 2 bytes per entry: three sites, one padding entry and the extras.
  // Without extras that is 8 + 2 * 4 = 16. Eight extras give 32, which just fills the 0x20 raw
  // bytes of .reloc.
  const auto reloc_size = static_cast<uint32_t>(sizeof(pi::EFI_IMAGE_BASE_RELOCATION) +
                                                2 * (4 + options.extra_relocations.size()));
  pi::EFI_IMAGE_OPTIONAL_HEADER32 optional{};
  optional.Magic = pi::EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC;
  optional.AddressOfEntryPoint = TestEntryPoint;
  optional.BaseOfCode = TextRva;
  optional.ImageBase = TestImageBase;
  optional.SectionAlignment = 32;
  optional.FileAlignment = 32;
  optional.SizeOfImage = TestSizeOfImage;
  optional.SizeOfHeaders = TestHeadersSize;
  optional.Subsystem = pi::EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER;
  optional.NumberOfRvaAndSizes = pi::EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES;
  optional.DataDirectory[pi::EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC] = {RelocRva, reloc_size};
  Put(image, TestOptionalHeader, optional);
  const pi::EFI_IMAGE_SECTION_HEADER sections[] = {
      Section(".text", TextRva, 0x40, 0x40,
              pi::EFI_IMAGE_SCN_CNT_CODE | pi::EFI_IMAGE_SCN_MEM_EXECUTE |
                  pi::EFI_IMAGE_SCN_MEM_READ),
      Section(".data", DataRva, 0x20, 0x20,
              pi::EFI_IMAGE_SCN_CNT_INITIALIZED_DATA | pi::EFI_IMAGE_SCN_MEM_READ |
                  pi::EFI_IMAGE_SCN_MEM_WRITE),
      Section(".reloc", RelocRva, reloc_size, 0x20,
              pi::EFI_IMAGE_SCN_CNT_INITIALIZED_DATA | pi::EFI_IMAGE_SCN_MEM_DISCARDABLE |
                  pi::EFI_IMAGE_SCN_MEM_READ)};
  for (size_t i = 0; i < 3; ++i) {
    Put(image, TestSectionTable + i * sizeof(sections[0]), sections[i]);
  }
  // Code bytes, and the addresses: .text points at two .data words, .data back at the entry.
  for (uint32_t i = 0; i < 0x40; ++i) {
    // Each code byte differs from the others, 0x90 up to 0xCF, so shifted or misplaced code can be
    // told from the right code.
    image[TextRva + i] = static_cast<uint8_t>(0x90 + i);
  }
  // The stored addresses are absolute for TestImageBase. Loading elsewhere must add the difference
  // between the bases to each of them.
  Put(image, TestRelocationSites[0], TestImageBase + DataRva);
  Put(image, TestRelocationSites[1], TestImageBase + DataRva + 8);
  Put(image, TestRelocationSites[2], TestImageBase + TestEntryPoint);
  // The block's page is 0, so the 12-bit offset in an entry is the site's RVA itself.
  Put(image, TestRelocationBlock, pi::EFI_IMAGE_BASE_RELOCATION{0, reloc_size});
  uint32_t entry = TestRelocationBlock + sizeof(pi::EFI_IMAGE_BASE_RELOCATION);
  for (uint32_t site : TestRelocationSites) {
    // The type sits in the top 4 bits. HIGHLOW is 3, so a site at 0x200 would be stored as 0x3200.
    Put(image, entry, static_cast<uint16_t>(pi::EFI_IMAGE_REL_BASED_HIGHLOW << 12 | site));
    entry += 2;
  }
  // An ABSOLUTE entry changes nothing when applied. It brings the three entries to four, which
  // keeps the block a multiple of 4 bytes.
  Put(image, entry, uint16_t{pi::EFI_IMAGE_REL_BASED_ABSOLUTE});
  entry += 2;
  for (uint16_t extra : options.extra_relocations) {
    // Extras are written as given, so the caller must have put type and offset together already.
    Put(image, entry, extra);
    entry += 2;
  }
  return image;
}

Bytes MakeTestTe(const Bytes& pe32) {
  const auto optional = Get<pi::EFI_IMAGE_OPTIONAL_HEADER32>(pe32, TestOptionalHeader);
  // The file header is 20 bytes long and ends where the optional header begins.
  const auto file = Get<pi::EFI_IMAGE_FILE_HEADER>(pe32, TestOptionalHeader - 20);
  pi::EFI_TE_IMAGE_HEADER header{};
  header.Signature = pi::EFI_TE_IMAGE_HEADER_SIGNATURE;
  header.Machine = file.Machine;
  header.NumberOfSections = static_cast<uint8_t>(file.NumberOfSections);
  header.Subsystem = static_cast<uint8_t>(optional.Subsystem);
  // Everything before the section table is cut away and replaced by the TE header. The addresses
  // and file offsets kept in the headers still count from the start of the PE32 image, so a reader
  // must subtract StrippedSize and add the TE header's size to find the bytes.
  header.StrippedSize = TestSectionTable;
  header.AddressOfEntryPoint = optional.AddressOfEntryPoint;
  header.BaseOfCode = optional.BaseOfCode;
  header.ImageBase = optional.ImageBase;
  header.DataDirectory[pi::EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC] =
      optional.DataDirectory[pi::EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC];
  header.DataDirectory[pi::EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG] =
      optional.DataDirectory[pi::EFI_IMAGE_DIRECTORY_ENTRY_DEBUG];
  Bytes te(sizeof(header));
  Put(te, 0, header);
  te.insert(te.end(), pe32.begin() + TestSectionTable, pe32.end());
  return te;
}

Bytes MakeSection(uint8_t type, const Bytes& body) {
  pi::EFI_COMMON_SECTION_HEADER header{};
  // The size includes the 4-byte header: a 10-byte body gives 14. Padding up to the next section
  // is left to MakeFile.
  PutSize24(header.Size, sizeof(header) + body.size());
  header.Type = type;
  Bytes section(sizeof(header));
  Put(section, 0, header);
  return Concat(section, body);
}

// Each char becomes one little-endian unit with a zero high byte, which suits ASCII only. A zero
// unit ends the text: "AB" becomes 41 00 42 00 00 00.
Bytes Ucs2(const std::string& text) {
  Bytes bytes;
  for (char c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(0);
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

Bytes MakeFile(const pi::Guid& name, uint8_t type, const std::vector<Bytes>& sections,
               uint8_t attributes) {
  Bytes data;
  for (const Bytes& section : sections) {
    // Pads before each section, so the last one gets no padding after it. With an alignment of 4,
    // a first section of 14 bytes puts the second at 16.
    data.resize((data.size() + pi::FfsSectionAlignment - 1) & ~size_t{pi::FfsSectionAlignment - 1});
    data.insert(data.end(), section.begin(), section.end());
  }
  pi::EFI_FFS_FILE_HEADER header{};
  header.Name = name;
  header.Type = type;
  header.Attributes = attributes;
  PutSize24(header.Size, sizeof(header) + data.size());
  Bytes file(sizeof(header));
  Put(file, 0, header);
  file = Concat(file, data);
  RepairFileChecksums(file, 0);
  // The state bits are stored inverted because the volume's erase polarity is 1. Setting them
  // after the checksums is fine, since the header sum counts State as zero.
  file[offsetof(pi::EFI_FFS_FILE_HEADER, State)] = static_cast<uint8_t>(~pi::FfsValidFileState);
  return file;
}

Bytes MakeRawFile(const pi::Guid& name, uint32_t size) {
  Bytes file = MakeFile(name, pi::EFI_FV_FILETYPE_RAW, {}, 0);
  // The file was built empty, so after the body is appended both the size and the checksums have
  // to be brought up to date.
  file.resize(file.size() + size, 0x5A);
  PutSize24(reinterpret_cast<pi::EFI_FFS_FILE_HEADER*>(file.data())->Size, file.size());
  RepairFileChecksums(file, 0);
  return file;
}

Bytes MakeVolume(const std::vector<Bytes>& files, uint32_t length) {
  // Starts with space for the header, which is written last. The 0xFF fill here and in the gaps is
  // what erased flash holds under the erase polarity set below.
  Bytes volume(VolumeHeaderLength, 0xFF);
  for (const Bytes& file : files) {
    volume.resize((volume.size() + pi::FfsFileAlignment - 1) & ~size_t{pi::FfsFileAlignment - 1},
                  0xFF);
    volume.insert(volume.end(), file.begin(), file.end());
  }
  // Fills the rest as free space. The length must cover the header and all files, because a
  // smaller one would cut off the end.
  volume.resize(length, 0xFF);
  pi::EFI_FIRMWARE_VOLUME_HEADER header{};
  header.FileSystemGuid = pi::EFI_FIRMWARE_FILE_SYSTEM2_GUID;
  header.FvLength = length;
  header.Signature = pi::EFI_FVH_SIGNATURE;
  header.Attributes = pi::EFI_FVB2_READ_ENABLED_CAP | pi::EFI_FVB2_READ_STATUS |
                      pi::EFI_FVB2_MEMORY_MAPPED | pi::EFI_FVB2_ERASE_POLARITY |
                      pi::FvbAlignmentAttribute(3);
  header.HeaderLength = VolumeHeaderLength;
  header.Revision = pi::EFI_FVH_REVISION;
  Put(volume, 0, header);
  // A single block that spans the whole volume.
  Put(volume, sizeof(header), pi::EFI_FV_BLOCK_MAP_ENTRY{1, length});
  Put(volume, sizeof(header) + 8, pi::EFI_FV_BLOCK_MAP_ENTRY{0, 0});
  RepairVolumeChecksum(volume);
  return volume;
}

// Makes the header bytes sum to zero modulo 256, with State and both integrity bytes counted as
// zero. The sum is taken over a copy, so the real State and file checksum survive. A sum of 0x3C,
// for example, gives a checksum of 0xC4.
void RepairHeaderChecksum(Bytes& bytes, uint64_t offset) {
  auto header = Get<pi::EFI_FFS_FILE_HEADER>(bytes, offset);
  const bool large = (header.Attributes & pi::FFS_ATTRIB_LARGE_FILE) != 0;
  const size_t size = large ? sizeof(pi::EFI_FFS_FILE_HEADER2) : sizeof(header);
  Bytes counted(bytes.begin() + int64_t(offset), bytes.begin() + int64_t(offset + size));
  counted[offsetof(pi::EFI_FFS_FILE_HEADER, State)] = 0;
  counted[offsetof(pi::EFI_FFS_FILE_HEADER, IntegrityCheck)] = 0;
  counted[offsetof(pi::EFI_FFS_FILE_HEADER, IntegrityCheck) + 1] = 0;
  header.IntegrityCheck.Header = static_cast<uint8_t>(-Sum8(counted.data(), counted.size()));
  Put(bytes, offset, header);
}

void RepairFileChecksums(Bytes& bytes, uint64_t offset) {
  auto header = Get<pi::EFI_FFS_FILE_HEADER>(bytes, offset);
  const bool large = (header.Attributes & pi::FFS_ATTRIB_LARGE_FILE) != 0;
  const uint64_t header_size = large ? sizeof(pi::EFI_FFS_FILE_HEADER2) : sizeof(header);
  // A large file keeps its size in the 64-bit field after the 24-byte basic header; others use the
  // 24-bit field.
  const uint64_t size = large ? Get<uint64_t>(bytes, offset + 24)
                              : header.Size[0] | header.Size[1] << 8 | header.Size[2] << 16;
  // A size smaller than the header or reaching past the buffer leaves the file checksum as it is.
  // Tests can thus plant a wrong size and still get a valid header checksum.
  if (size >= header_size && offset + size <= bytes.size()) {
    header.IntegrityCheck.File =
        (header.Attributes & pi::FFS_ATTRIB_CHECKSUM) != 0
            ? static_cast<uint8_t>(-Sum8(bytes.data() + offset + header_size, size - header_size))
            : pi::FFS_FIXED_CHECKSUM;
    Put(bytes, offset, header);
  }
  // Has to come last: the header copy written above still carries the old header checksum and
  // would overwrite a new one.
  RepairHeaderChecksum(bytes, offset);
}

void RepairVolumeChecksum(Bytes& volume) {
  auto header = Get<pi::EFI_FIRMWARE_VOLUME_HEADER>(volume, 0);
  header.Checksum = 0;
  // The field must be zero in the bytes before the sum is taken, or the old checksum would be
  // counted in.
  Put(volume, 0, header);
  uint16_t sum = 0;
  for (size_t i = 0; i + 1 < header.HeaderLength; i += 2) {
    sum = static_cast<uint16_t>(sum + (volume[i] | volume[i + 1] << 8));
  }
  // Makes the 16-bit words of the header, block map included, sum to zero modulo 65536. A sum of
  // 0x1234 gives 0xEDCC.
  header.Checksum = static_cast<uint16_t>(-sum);
  Put(volume, 0, header);
}

} // namespace firmware_test
