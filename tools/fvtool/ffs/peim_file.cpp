/*
 * Builds a PEIM's FFS file and works out the padding that aligns the image's base. Offsets are
 * computed within the file's data; they hold in a volume because the file also asks for a data
 * alignment that is a multiple of the image's. The dependency section is therefore made first,
 * since its size decides where the image can go.
 */
#include "tools/fvtool/ffs/peim_file.h"

#include "pi/ffs.h"
#include "pi/ffs_sections.h"
#include "tools/fvtool/ffs/depex.h"
#include "tools/fvtool/ffs/ffs_builder.h"
#include "tools/fvtool/image/image_reader.h"

namespace fvtool {

Bytes MakePeimFile(const PeimFileContents& contents) {
  const uint32_t alignment = contents.image_alignment;
  // Zero is refused before it can reach the modulo operations below. A power of two shares no bit
  // with its predecessor: 32 & 31 is 0, but 48 & 47 is 32.
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    throw FormatError("image alignment " + std::to_string(alignment) + " is not a power of two");
  }
  const formats::Image image = ReadImage(contents.image);
  const uint8_t image_section_type =
      image.Format == formats::ImageFormat::Te ? pi::EFI_SECTION_TE : pi::EFI_SECTION_PE32;
  std::vector<Bytes> sections{
      MakeSection(pi::EFI_SECTION_PEI_DEPEX, EncodePeiDepex(contents.needed_ppis))};
  // The image's base lies base_offset bytes from its first byte, which follows its section header.
  const uint32_t depex_end = NextSectionOffset(static_cast<uint32_t>(sections[0].size()));
  auto base_misalignment = [&](uint32_t section_offset) {
    const int64_t base =
        int64_t{section_offset} + int64_t(sizeof(pi::EFI_COMMON_SECTION_HEADER)) + image.BaseOffset;
    // Adding `alignment` brings a negative remainder into range: base -8 with alignment 32 gives
    // -8, then 24.
    return ((base % alignment) + alignment) % alignment;
  };
  if (base_misalignment(depex_end) != 0) {
    // A RAW section of at least its header moves the image by multiples of 4 bytes.
    uint32_t pad = sizeof(pi::EFI_COMMON_SECTION_HEADER);
    // Remainders repeat after `alignment` bytes, so the bound covers a full cycle. With two PPIs
    // the dependency section ends at 40; for BaseOffset 0 and alignment 32 the base would be at
    // 44, and a pad of 20 moves it to 64.
    while (base_misalignment(depex_end + pad) != 0 && pad < alignment + 4) {
      pad += pi::FfsSectionAlignment;
    }
    if (base_misalignment(depex_end + pad) != 0) {
      throw FormatError("the image's base cannot be brought to a " + std::to_string(alignment) +
                        "-byte boundary at 4-byte section offsets");
    }
    sections.push_back(
        MakeSection(pi::EFI_SECTION_RAW, Bytes(pad - sizeof(pi::EFI_COMMON_SECTION_HEADER), 0)));
  }
  sections.push_back(MakeSection(image_section_type, contents.image));
  sections.push_back(MakeUserInterfaceSection(contents.user_interface));
  sections.push_back(MakeVersionSection(contents.build_number, contents.version));
  return MakeFfsFile(contents.name, pi::EFI_FV_FILETYPE_PEIM, DataAlignmentAttributes(alignment),
                     sections);
}

} // namespace fvtool
