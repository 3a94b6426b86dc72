/*
 * Splits the data of an FFS file into its sections and names section types. ReadSections steps
 * from header to header, checking each size before using it to advance, and throws FormatError at
 * the first section that does not fit. SectionTypeName's table serves both as the source of names
 * and as the list of accepted types, so a type added there is also accepted by the reader.
 */
#include "tools/fvtool/ffs/section_reader.h"

#include <utility>

#include "pi/ffs_sections.h"

namespace fvtool {

// Returns null for a type outside the table, so callers must test the result before using it as
// text.
const char* SectionTypeName(uint8_t type) {
  static const std::pair<uint8_t, const char*> names[] = {
      {pi::EFI_SECTION_COMPRESSION, "COMPRESSION"},
      {pi::EFI_SECTION_GUID_DEFINED, "GUID_DEFINED"},
      {pi::EFI_SECTION_DISPOSABLE, "DISPOSABLE"},
      {pi::EFI_SECTION_PE32, "PE32"},
      {pi::EFI_SECTION_PIC, "PIC"},
      {pi::EFI_SECTION_TE, "TE"},
      {pi::EFI_SECTION_DXE_DEPEX, "DXE_DEPEX"},
      {pi::EFI_SECTION_VERSION, "VERSION"},
      {pi::EFI_SECTION_USER_INTERFACE, "USER_INTERFACE"},
      {pi::EFI_SECTION_COMPATIBILITY16, "COMPATIBILITY16"},
      {pi::EFI_SECTION_FIRMWARE_VOLUME_IMAGE, "FIRMWARE_VOLUME_IMAGE"},
      {pi::EFI_SECTION_FREEFORM_SUBTYPE_GUID, "FREEFORM_SUBTYPE_GUID"},
      {pi::EFI_SECTION_RAW, "RAW"},
      {pi::EFI_SECTION_PEI_DEPEX, "PEI_DEPEX"},
      {pi::EFI_SECTION_MM_DEPEX, "MM_DEPEX"},
  };
  for (const auto& [known, name] : names) {
    if (known == type) {
      return name;
    }
  }
  return nullptr;
}

std::vector<FfsSection> ReadSections(ByteView data) {
  std::vector<FfsSection> sections;
  uint64_t offset = 0;
  // Aligning inside the condition skips the padding between sections and lets a short tail end the
  // loop: after a section ending at 10, data of 11 bytes is finished, as 12 is past its end.
  while ((offset = AlignUp(offset, pi::FfsSectionAlignment)) < data.size()) {
    const auto header = ReadAt<pi::EFI_COMMON_SECTION_HEADER>(data, offset, "section header");
    FfsSection section;
    section.offset = static_cast<uint32_t>(offset);
    section.type = header.Type;
    section.size = ReadSize24(header.Size);
    section.header_size = sizeof(header);
    // This value in the 24-bit field means that the real size is in the longer header, which is
    // read again from the same offset.
    if (section.size == pi::SectionSizeInExtendedSize) {
      section.size =
          ReadAt<pi::EFI_COMMON_SECTION_HEADER2>(data, offset, "large section header").ExtendedSize;
      section.header_size = sizeof(pi::EFI_COMMON_SECTION_HEADER2);
    }
    if (SectionTypeName(section.type) == nullptr) {
      throw FormatError("unknown section type " + Hex(section.type) + " at offset " + Hex(offset));
    }
    // This also guarantees progress: a size of zero would leave `offset` in place and repeat the
    // loop forever.
    if (section.size < section.header_size) {
      throw FormatError("section at offset " + Hex(offset) + " has size " +
                        std::to_string(section.size) + ", smaller than its header");
    }
    // The loop condition keeps `offset` below data.size(), so the subtraction cannot wrap. A
    // section may end exactly at the end of the data.
    if (section.size > data.size() - offset) {
      throw FormatError("section at offset " + Hex(offset) + " of " + std::to_string(section.size) +
                        " bytes overlaps the end of its file (" +
                        std::to_string(data.size() - offset) + " bytes left)");
    }
    sections.push_back(section);
    offset += section.size;
  }
  return sections;
}

} // namespace fvtool
