/*
 * Reads PE32 and TE images into one Image, so that later steps work alike on both. ReadImage picks
 * the reader by signature; each reader checks its own headers, fills in the Image and finishes
 * with CheckLayout, which holds the rules common to the two forms. BaseOffset carries the
 * difference between them: it turns an RVA in the headers, or a section's PE32 file offset, into
 * an offset in the file at hand. Section headers are decoded from File whenever they are asked
 * for, so File must stay readable and unchanged while the Image is in use.
 */
#include "formats/pe_image.h"

#include "pi/te_image.h"

namespace formats {
namespace {

// Signed, so that subtracting a larger StrippedSize gives a negative number instead of wrapping.
constexpr int64_t TeHeaderSize = sizeof(pi::EFI_TE_IMAGE_HEADER);

// Checks neither index nor table: callers keep index below SectionCount, and both readers prove
// that the table lies in the file before the first call.
pi::EFI_IMAGE_SECTION_HEADER SectionHeader(const Image& image, uint32_t index) {
  return Load<pi::EFI_IMAGE_SECTION_HEADER>(image.File.Data + image.SectionTableOffset +
                                            index * sizeof(pi::EFI_IMAGE_SECTION_HEADER));
}

size_t SectionHeaderAt(const Image& image, uint32_t index, size_t field) {
  return image.File.At(image.SectionTableOffset + index * sizeof(pi::EFI_IMAGE_SECTION_HEADER) +
                       field);
}

// A section's bytes from the file, which lie before the file's first byte for a TE image whose
// StrippedSize is larger than the section's PE32 offset.
Error CheckSectionBytes(const Image& image) {
  // Must run before Image::Section is used on a TE image, since Section narrows the shifted offset
  // to 32 unsigned bits and a negative one would turn into a huge one. With a BaseOffset of -512,
  // a pointer of 512 becomes 0 and is accepted, while 256 becomes -256 and is refused.
  for (uint32_t i = 0; i < image.SectionCount; ++i) {
    const pi::EFI_IMAGE_SECTION_HEADER header = SectionHeader(image, i);
    const int64_t offset = int64_t{header.PointerToRawData} + image.BaseOffset;
    // A section without bytes in the file is exempt, as its pointer is not used.
    if (header.SizeOfRawData != 0 && offset < 0) {
      return {SectionHeaderAt(image, i, offsetof(pi::EFI_IMAGE_SECTION_HEADER, PointerToRawData)),
              "image section lies before the start of the file"};
    }
  }
  return {};
}

// Where the fields a layout check names lie in the file.
struct LayoutFields {
  size_t SizeOfImage; // TE: the header, which records none
  size_t EntryPoint;
  size_t Directories;
};

Error CheckLayout(const Image& image, const LayoutFields& fields) {
  const size_t sizeOfImage = image.File.At(fields.SizeOfImage);
  if (image.SizeOfImage > MaxImageSize) {
    return {sizeOfImage, "image is larger in memory than an FFS file holds"};
  }
  // For a TE image with two sections and a BaseOffset of -512, HeaderSize is 40 + 2 * 40 = 120, so
  // its headers end at RVA 120 + 512 = 632.
  if (image.HeadersEndRva() > int64_t{image.SizeOfImage}) {
    return {sizeOfImage, "image headers do not fit the image size"};
  }
  uint64_t previousEnd = 0;
  for (uint32_t i = 0; i < image.SectionCount; ++i) {
    const ImageSection section = image.Section(i);
    if (section.FileSize != 0) {
      if (!image.File.Holds(section.FileOffset, section.FileSize)) {
        return {SectionHeaderAt(image, i, offsetof(pi::EFI_IMAGE_SECTION_HEADER, SizeOfRawData)),
                "image section's bytes run past the end of the file"};
      }
      if (section.FileOffset < image.HeaderSize) {
        return {SectionHeaderAt(image, i, offsetof(pi::EFI_IMAGE_SECTION_HEADER, PointerToRawData)),
                "image section's bytes overlap the image headers"};
      }
    }
    const size_t address =
        SectionHeaderAt(image, i, offsetof(pi::EFI_IMAGE_SECTION_HEADER, VirtualAddress));
    if (int64_t{section.VirtualAddress} < image.HeadersEndRva()) {
      return {address, "image section lies in the place of the image headers in memory"};
    }
    // Added in 64 bits: 0xFFFFF000 + 0x2000 would wrap to 0x1000 in 32 bits and pass the test
    // below.
    const uint64_t end = uint64_t{section.VirtualAddress} + section.MemorySize();
    if (end > image.SizeOfImage) {
      return {address, "image section ends beyond the image size"};
    }
    // Comparing with the section just before is enough to rule out overlap among them all.
    // Sections may touch: after one that ends at 0x1800, the next may start at 0x1800 but not at
    // 0x1400.
    if (section.VirtualAddress < previousEnd) {
      return {address, "image sections overlap in memory or are not in address order"};
    }
    previousEnd = end;
  }
  if (image.EntryPoint >= image.SizeOfImage) {
    return {image.File.At(fields.EntryPoint), "image entry point lies outside the image"};
  }
  const pi::EFI_IMAGE_DATA_DIRECTORY directories[] = {image.Relocations, image.Debug};
  for (const pi::EFI_IMAGE_DATA_DIRECTORY& directory : directories) {
    // A directory of size 0 counts as absent, whatever address it holds.
    if (directory.Size != 0 &&
        uint64_t{directory.VirtualAddress} + directory.Size > image.SizeOfImage) {
      return {image.File.At(fields.Directories), "image data directory lies outside the image"};
    }
  }
  return {};
}

} // namespace

const char* ImageFormatName(ImageFormat format) {
  return format == ImageFormat::Te ? "TE" : "PE32";
}

ImageSection Image::Section(uint32_t index) const {
  const pi::EFI_IMAGE_SECTION_HEADER header = SectionHeader(*this, index);
  ImageSection section;
  __builtin_memcpy(section.Name, header.Name, sizeof(section.Name));
  section.VirtualAddress = header.VirtualAddress;
  section.VirtualSize = header.VirtualSize;
  section.FileSize = header.SizeOfRawData;
  // Without bytes the offset is set to 0, because shifting an unused pointer by a negative
  // BaseOffset could wrap.
  section.FileOffset = header.SizeOfRawData == 0
                           ? 0
                           : static_cast<uint32_t>(int64_t{header.PointerToRawData} + BaseOffset);
  return section;
}

// Follows the chain from the DOS header through e_lfanew to the PE signature, the COFF header, the
// optional header and the section table. Each link is checked to lie in the file before its values
// lead to the next.
Result<Image> ReadPe32(Bytes file) {
  pi::EFI_IMAGE_DOS_HEADER dos;
  if (!ReadAt(file, 0, dos)) {
    return Error{file.At(0), "DOS header runs past the end of the image"};
  }
  if (dos.e_magic != pi::EFI_IMAGE_DOS_SIGNATURE) {
    return Error{file.At(0), "not a PE32 image: no MZ signature"};
  }
  const size_t lfanew = offsetof(pi::EFI_IMAGE_DOS_HEADER, e_lfanew);
  uint32_t signature;
  if (!ReadAt(file, dos.e_lfanew, signature)) {
    return Error{file.At(lfanew), "PE signature runs past the end of the image"};
  }
  if (signature != pi::EFI_IMAGE_NT_SIGNATURE) {
    return Error{file.At(dos.e_lfanew), "no PE signature where e_lfanew points"};
  }
  const uint64_t fileHeaderOffset = uint64_t{dos.e_lfanew} + sizeof(signature);
  pi::EFI_IMAGE_FILE_HEADER fileHeader;
  if (!ReadAt(file, static_cast<size_t>(fileHeaderOffset), fileHeader)) {
    return Error{file.At(dos.e_lfanew), "COFF file header runs past the end of the image"};
  }
  const auto optionalOffset = static_cast<size_t>(fileHeaderOffset + sizeof(fileHeader));
  const size_t optionalSizeField = static_cast<size_t>(fileHeaderOffset) +
                                   offsetof(pi::EFI_IMAGE_FILE_HEADER, SizeOfOptionalHeader);
  uint16_t magic;
  if (!ReadAt(file, optionalOffset, magic)) {
    return Error{file.At(optionalOffset), "optional header runs past the end of the image"};
  }
  // Tested before the header's size, so a PE32+ image is reported for its magic and not for a
  // length that does not fit.
  if (magic != pi::EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    return Error{file.At(optionalOffset), "optional header magic is not PE32 (0x10B)"};
  }
  const uint16_t optionalSize = fileHeader.SizeOfOptionalHeader;
  if (optionalSize < pi::OptionalHeader32FixedSize) {
    return Error{file.At(optionalSizeField), "optional header is shorter than the PE32 fields"};
  }
  if (!file.Holds(optionalOffset, optionalSize)) {
    return Error{file.At(optionalSizeField), "optional header runs past the end of the image"};
  }
  pi::EFI_IMAGE_OPTIONAL_HEADER32 optional{};
  // The header in the file may be shorter than the structure, when it has fewer directories, or
  // longer. The smaller size is copied, and fields beyond it keep their zeros.
  __builtin_memcpy(&optional, file.Data + optionalOffset,
                   optionalSize < sizeof(optional) ? optionalSize : sizeof(optional));
  const uint32_t directories = optional.NumberOfRvaAndSizes;
  // The limit on the count comes first, so the multiplication works on a small number. Six
  // directories need 96 + 6 * 8 = 144 bytes of optional header.
  if (directories > pi::EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES ||
      pi::OptionalHeader32FixedSize + directories * sizeof(pi::EFI_IMAGE_DATA_DIRECTORY) >
          optionalSize) {
    return Error{
        file.At(optionalOffset + offsetof(pi::EFI_IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes)),
        "data directories do not fit the optional header"};
  }
  // The copy may have brought in bytes beyond the declared directories. Clearing them makes an
  // undeclared relocation or debug directory read as absent below.
  for (uint32_t i = directories; i < pi::EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES; ++i) {
    optional.DataDirectory[i] = {};
  }
  Image image;
  image.File = file;
  image.Format = ImageFormat::Pe32;
  image.Machine = fileHeader.Machine;
  image.Subsystem = optional.Subsystem;
  image.ImageBase = optional.ImageBase;
  image.EntryPoint = optional.AddressOfEntryPoint;
  image.BaseOfCode = optional.BaseOfCode;
  image.SizeOfImage = optional.SizeOfImage;
  image.HeaderSize = optional.SizeOfHeaders;
  image.BaseOffset = 0;
  image.ImageBaseField =
      static_cast<uint32_t>(optionalOffset + offsetof(pi::EFI_IMAGE_OPTIONAL_HEADER32, ImageBase));
  image.ImageBaseWidth = sizeof(optional.ImageBase);
  // The table starts after the size the file declares, which may differ from the size of the
  // structure.
  image.SectionTableOffset = static_cast<uint32_t>(optionalOffset + optionalSize);
  image.SectionCount = fileHeader.NumberOfSections;
  image.Relocations = optional.DataDirectory[pi::EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC];
  image.Debug = optional.DataDirectory[pi::EFI_IMAGE_DIRECTORY_ENTRY_DEBUG];
  const uint64_t tableEnd = uint64_t{image.SectionTableOffset} +
                            uint64_t{image.SectionCount} * sizeof(pi::EFI_IMAGE_SECTION_HEADER);
  // These two bounds together prove that the section table lies in the file. CheckLayout reads
  // section headers without checking that again, so this has to come first.
  if (image.HeaderSize < tableEnd || image.HeaderSize > file.Size) {
    return Error{file.At(optionalOffset + offsetof(pi::EFI_IMAGE_OPTIONAL_HEADER32, SizeOfHeaders)),
                 "SizeOfHeaders does not cover the section table or exceeds the image"};
  }
  const LayoutFields fields{
      optionalOffset + offsetof(pi::EFI_IMAGE_OPTIONAL_HEADER32, SizeOfImage),
      optionalOffset + offsetof(pi::EFI_IMAGE_OPTIONAL_HEADER32, AddressOfEntryPoint),
      optionalOffset + offsetof(pi::EFI_IMAGE_OPTIONAL_HEADER32, DataDirectory)};
  if (Error error = CheckLayout(image, fields)) {
    return error;
  }
  return image;
}

Result<Image> ReadTe(Bytes file) {
  pi::EFI_TE_IMAGE_HEADER header;
  if (!ReadAt(file, 0, header)) {
    return Error{file.At(0), "TE header runs past the end of the image"};
  }
  if (header.Signature != pi::EFI_TE_IMAGE_HEADER_SIGNATURE) {
    return Error{file.At(0), "not a TE image: no VZ signature"};
  }
  // Keeps BaseOffset at zero or below, so HeadersRva is not negative.
  if (header.StrippedSize < TeHeaderSize) {
    return Error{file.At(offsetof(pi::EFI_TE_IMAGE_HEADER, StrippedSize)),
                 "TE StrippedSize is smaller than the TE header"};
  }
  Image image;
  image.File = file;
  image.Format = ImageFormat::Te;
  image.Machine = header.Machine;
  image.Subsystem = header.Subsystem;
  image.ImageBase = header.ImageBase;
  image.EntryPoint = header.AddressOfEntryPoint;
  image.BaseOfCode = header.BaseOfCode;
  // The 40-byte TE header stands in place of StrippedSize bytes of PE32 headers, so what follows
  // moves by the difference. A StrippedSize of 552 gives 40 - 552 = -512, and a section at PE32
  // offset 1024 is found at 512.
  image.BaseOffset = static_cast<int32_t>(TeHeaderSize - header.StrippedSize);
  image.SectionTableOffset = static_cast<uint32_t>(TeHeaderSize);
  image.SectionCount = header.NumberOfSections;
  image.HeaderSize = static_cast<uint32_t>(TeHeaderSize + image.SectionCount *
                                                              sizeof(pi::EFI_IMAGE_SECTION_HEADER));
  // Has to precede CheckSectionBytes, which reads the section table directly from the file.
  if (!file.Holds(0, image.HeaderSize)) {
    return Error{file.At(offsetof(pi::EFI_TE_IMAGE_HEADER, NumberOfSections)),
                 "TE section table runs past the end of the image"};
  }
  image.ImageBaseField = offsetof(pi::EFI_TE_IMAGE_HEADER, ImageBase);
  image.ImageBaseWidth = sizeof(header.ImageBase);
  image.Relocations = header.DataDirectory[pi::EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC];
  image.Debug = header.DataDirectory[pi::EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG];
  if (Error error = CheckSectionBytes(image)) {
    return error;
  }
  // A TE image records no SizeOfImage: the image ends where its last section does.
  uint64_t end = static_cast<uint64_t>(image.HeadersEndRva());
  // Takes the largest end and not the last entry's, because the order of the sections is not
  // checked until CheckLayout. Starting from the end of the headers gives an image without
  // sections a size too.
  for (uint32_t i = 0; i < image.SectionCount; ++i) {
    const ImageSection section = image.Section(i);
    const uint64_t sectionEnd = uint64_t{section.VirtualAddress} + section.MemorySize();
    end = sectionEnd > end ? sectionEnd : end;
  }
  // Checked before narrowing: an end of 0x100000400 would shrink to 0x400 in 32 bits.
  if (end > MaxImageSize) {
    return Error{file.At(0), "image is larger in memory than an FFS file holds"};
  }
  image.SizeOfImage = static_cast<uint32_t>(end);
  const LayoutFields fields{0, offsetof(pi::EFI_TE_IMAGE_HEADER, AddressOfEntryPoint),
                            offsetof(pi::EFI_TE_IMAGE_HEADER, DataDirectory)};
  if (Error error = CheckLayout(image, fields)) {
    return error;
  }
  return image;
}

// Looks at the first two bytes alone; the chosen reader then reads and checks its full header from
// the start.
Result<Image> ReadImage(Bytes file) {
  uint16_t signature;
  if (!ReadAt(file, 0, signature)) {
    return Error{file.At(0), "image signature runs past the end of the image"};
  }
  if (signature == pi::EFI_TE_IMAGE_HEADER_SIGNATURE) {
    return ReadTe(file);
  }
  if (signature == pi::EFI_IMAGE_DOS_SIGNATURE) {
    return ReadPe32(file);
  }
  return Error{file.At(0), "not a PE32 or TE image: no MZ or VZ signature"};
}

Error CheckInPlaceLayout(const Image& image) {
  for (uint32_t i = 0; i < image.SectionCount; ++i) {
    const ImageSection section = image.Section(i);
    // In place, nothing fills the rest of a section with zeros, so a section of zero-initialised
    // data with no bytes in the file is refused as well.
    if (section.VirtualSize > section.FileSize) {
      return {SectionHeaderAt(image, i, offsetof(pi::EFI_IMAGE_SECTION_HEADER, SizeOfRawData)),
              "image section has fewer bytes in the file than in memory: it cannot execute in "
              "place"};
    }
    // For PE32 the file offset must equal the RVA. For TE with a BaseOffset of -512, a section at
    // RVA 4096 must lie at 4096 - 512 = 3584 in the file.
    if (section.FileSize != 0 &&
        int64_t{section.FileOffset} != int64_t{section.VirtualAddress} + image.BaseOffset) {
      return {SectionHeaderAt(image, i, offsetof(pi::EFI_IMAGE_SECTION_HEADER, PointerToRawData)),
              "image section lies in the file apart from its RVA: it cannot execute in place"};
    }
  }
  // Needed besides the section checks, because a PE32 SizeOfImage may reach beyond the last
  // section.
  if (image.LoadedSize() > image.File.Size) {
    return {image.File.At(0), "image file is shorter than the image: it cannot execute in place"};
  }
  return {};
}

// The range must fit whole into the headers or into one section; one that runs from a section into
// the next is not found, even if their bytes adjoin. Signed 64-bit arithmetic keeps rva + length
// from wrapping.
bool FileOffsetOfRva(const Image& image, uint32_t rva, uint32_t length, size_t& fileOffset) {
  const int64_t start = rva;
  const int64_t end = start + length;
  // In a TE image, RVAs below HeadersRva belong to stripped headers, which have no place in the
  // file. The lower bound also keeps the sum below from going negative.
  if (start >= image.HeadersRva() && end <= image.HeadersEndRva()) {
    fileOffset = static_cast<size_t>(start + image.BaseOffset);
    return true;
  }
  for (uint32_t i = 0; i < image.SectionCount; ++i) {
    const ImageSection section = image.Section(i);
    // Measured by the bytes a loader copies, not by the size in memory. For a section at 0x1000
    // with VirtualSize 0x800 and FileSize 0x600, 0x100 bytes at 0x1500 are found, while 0x101
    // bytes reach into the zero-filled part and are not.
    if (start >= section.VirtualAddress &&
        end <= int64_t{section.VirtualAddress} + section.LoadedFileBytes()) {
      fileOffset = section.FileOffset + (rva - section.VirtualAddress);
      return true;
    }
  }
  return false;
}

} // namespace formats
