/*
 * Assembles FFS sections and files from the inside out: a body gains a section header, sections
 * are joined at aligned offsets, and the file header with its checksums and State goes in front.
 * MakeFfsFile and MakePadFile both end in MakeFile and so share its size limit and header rules.
 * UpdateDataChecksum instead works in place on a finished file whose data has changed.
 */
#include "tools/fvtool/ffs/ffs_builder.h"

#include <cstring>

#include "pi/ffs.h"
#include "pi/ffs_sections.h"

namespace fvtool {

Bytes MakeSection(uint8_t type, ByteView body) {
  const uint64_t size = sizeof(pi::EFI_COMMON_SECTION_HEADER) + body.size();
  // The limit itself is refused too: as a 24-bit size that value announces the extended header,
  // which is not written here.
  if (size >= pi::SectionSizeInExtendedSize) {
    throw FormatError("a section of " + std::to_string(size) + " bytes is too large");
  }
  pi::EFI_COMMON_SECTION_HEADER header{};
  WriteSize24(header.Size, static_cast<uint32_t>(size));
  header.Type = type;
  return WithHeader(header, body);
}

namespace {

void AppendUcs2(Bytes& bytes, std::string_view text) {
  for (char c : text) {
    // Going through unsigned char prevents sign extension: where char is signed, byte 0xE9 would
    // otherwise become 0xFFE9 instead of 0x00E9.
    Append(bytes, static_cast<uint16_t>(static_cast<unsigned char>(c)));
  }
  Append(bytes, uint16_t{0});
}

} // namespace

Bytes MakeUserInterfaceSection(std::string_view name) {
  Bytes body;
  AppendUcs2(body, name);
  return MakeSection(pi::EFI_SECTION_USER_INTERFACE, body);
}

Bytes MakeVersionSection(uint16_t build_number, std::string_view version) {
  Bytes body;
  Append(body, pi::EFI_VERSION_SECTION_DATA{build_number});
  AppendUcs2(body, version);
  return MakeSection(pi::EFI_SECTION_VERSION, body);
}

uint8_t DataAlignmentAttributes(uint32_t alignment) {
  for (uint8_t row = 0; row < 2; ++row) {
    for (uint8_t column = 0; column < 8; ++column) {
      // The first multiple found is the smallest, as PI's alignments ascend. For 32, the entries 1
      // and 16 leave remainders and 128 is taken. `alignment` must not be zero.
      if (pi::FfsDataAlignments[row][column] % alignment == 0) {
        return static_cast<uint8_t>((row != 0 ? pi::FFS_ATTRIB_DATA_ALIGNMENT_2 : 0) |
                                    column << pi::FFS_ATTRIB_DATA_ALIGNMENT_SHIFT);
      }
    }
  }
  throw FormatError("no FFS data alignment is a multiple of " + std::to_string(alignment));
}

uint32_t NextSectionOffset(uint32_t sections_size) {
  return static_cast<uint32_t>(AlignUp(sections_size, pi::FfsSectionAlignment));
}

namespace {

Bytes MakeFile(const pi::Guid& name, uint8_t type, uint8_t attributes, const Bytes& data) {
  const uint64_t size = sizeof(pi::EFI_FFS_FILE_HEADER) + data.size();
  if (size > pi::MaxFfsFileSize) {
    throw FormatError("an FFS file of " + std::to_string(size) + " bytes is too large");
  }
  pi::EFI_FFS_FILE_HEADER header{};
  header.Name = name;
  header.Type = type;
  header.Attributes = static_cast<uint8_t>(attributes | pi::FFS_ATTRIB_CHECKSUM);
  WriteSize24(header.Size, static_cast<uint32_t>(size));
  // Checksums are computed with State and IntegrityCheck.File zero; the State then stored is the
  // complement of a valid file's bits, as erase polarity 1 keeps it.
  header.IntegrityCheck.Header = static_cast<uint8_t>(
      -formats::Sum8(AsInput(ByteView(reinterpret_cast<const uint8_t*>(&header), sizeof(header)))));
  // Negation makes the data and this byte add up to 0 modulo 256: a sum of 0x3A stores 0xC6.
  header.IntegrityCheck.File = static_cast<uint8_t>(-formats::Sum8(AsInput(data)));
  header.State = static_cast<uint8_t>(~pi::FfsValidFileState);
  return WithHeader(header, data);
}

} // namespace

Bytes MakeFfsFile(const pi::Guid& name, uint8_t type, uint8_t attributes,
                  const std::vector<Bytes>& sections) {
  Bytes data;
  for (const Bytes& section : sections) {
    // Padding goes before a section, not after it, so the last one ends the file unpadded:
    // sections of 22 and 10 bytes land at 0 and 24, giving 34 bytes of data.
    data.resize(NextSectionOffset(static_cast<uint32_t>(data.size())), 0);
    data.insert(data.end(), section.begin(), section.end());
  }
  return MakeFile(name, type, attributes, data);
}

Bytes MakePadFile(uint32_t size) {
  // `size` counts the header, and this check keeps the subtraction below from wrapping.
  if (size < sizeof(pi::EFI_FFS_FILE_HEADER)) {
    throw FormatError("a pad file of " + std::to_string(size) +
                      " bytes is smaller than its header");
  }
  // Pad files carry no name of their own: the name of erased flash.
  pi::Guid name;
  std::memset(&name, 0xFF, sizeof(name));
  return MakeFile(name, pi::EFI_FV_FILETYPE_FFS_PAD, 0,
                  Bytes(size - sizeof(pi::EFI_FFS_FILE_HEADER), 0xFF));
}

void UpdateDataChecksum(std::span<uint8_t> file) {
  auto header = ReadAt<pi::EFI_FFS_FILE_HEADER>(file, 0, "FFS file header");
  const uint32_t header_size = (header.Attributes & pi::FFS_ATTRIB_LARGE_FILE) != 0
                                   ? sizeof(pi::EFI_FFS_FILE_HEADER2)
                                   : sizeof(pi::EFI_FFS_FILE_HEADER);
  // Without this attribute the field does not hold a data sum, so it is left as it is.
  if ((header.Attributes & pi::FFS_ATTRIB_CHECKSUM) == 0) {
    return;
  }
  // The sum runs to the end of the span, so bytes after the file would spoil it. The header
  // checksum stays valid because it is taken with this field as zero.
  header.IntegrityCheck.File =
      static_cast<uint8_t>(-formats::Sum8(AsInput(file.subspan(header_size))));
  WriteAt(file, 0, header);
}

} // namespace fvtool
