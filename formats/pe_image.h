#pragma once

// The two image forms a PEI module ships in, PE32 and TE: their headers and section tables read
// and checked, with what a loader, a rebase and a listing need. For TE, every RVA and ImageBase
// keep their PE32 values and the file starts BaseOffset bytes after RVA 0's place (BaseOffset is
// negative): a loader that puts the file's first byte at address A runs the image at base
// A + BaseOffset.

#include "formats/bytes.h"
#include "formats/error.h"
#include "pi/pe_coff.h"

namespace formats {

enum class ImageFormat : uint8_t { Pe32, Te };

const char* ImageFormatName(ImageFormat format); // "PE32", "TE"

// The largest image the readers take, in memory: the most an FFS file's 24-bit size holds.
inline constexpr uint32_t MaxImageSize = 0x00FFFFFF;

struct ImageSection {
  uint8_t Name[pi::EFI_IMAGE_SIZEOF_SHORT_NAME] = {}; // NUL-padded, not NUL-terminated when full
  uint32_t VirtualAddress = 0;
  uint32_t VirtualSize = 0;
  uint32_t FileOffset = 0; // in this file (for TE shifted from the PE32 offset); 0 without bytes
  uint32_t FileSize = 0;

  // The bytes a loader copies from the file; the rest of the section it fills with zeros.
  constexpr uint32_t LoadedFileBytes() const {
    return VirtualSize == 0 || FileSize < VirtualSize ? FileSize : VirtualSize;
  }
  // The bytes the section takes in memory.
  constexpr uint32_t MemorySize() const {
    return VirtualSize > LoadedFileBytes() ? VirtualSize : LoadedFileBytes();
  }
};

struct Image {
  Bytes File;
  ImageFormat Format = ImageFormat::Pe32;
  uint16_t Machine = 0;
  uint16_t Subsystem = 0;
  uint64_t ImageBase = 0;
  uint32_t EntryPoint = 0;         // RVA
  uint32_t BaseOfCode = 0;         // RVA
  uint32_t SizeOfImage = 0;        // TE: the end of the last section in memory
  uint32_t HeaderSize = 0;         // bytes of headers at the start of the file
  int32_t BaseOffset = 0;          // the file offset of RVA 0: 0 for PE32, 40 - StrippedSize for TE
  uint32_t ImageBaseField = 0;     // the file offset of the ImageBase field
  uint32_t ImageBaseWidth = 0;     // its width in bytes
  uint32_t SectionTableOffset = 0; // in the file; for PE32 also what a TE form strips
  uint32_t SectionCount = 0;
  pi::EFI_IMAGE_DATA_DIRECTORY Relocations{};
  pi::EFI_IMAGE_DATA_DIRECTORY Debug{};

  // The section of the checked table.
  ImageSection Section(uint32_t index) const;
  // The RVA where the headers start in memory, and where they end.
  constexpr int64_t HeadersRva() const { return -int64_t{BaseOffset}; }
  constexpr int64_t HeadersEndRva() const { return int64_t{HeaderSize} - BaseOffset; }
  // The bytes from the file's first byte, placed as a loader places it, to the image's end.
  constexpr uint32_t LoadedSize() const {
    return static_cast<uint32_t>(int64_t{SizeOfImage} + BaseOffset);
  }
};

// Both refuse what is not a well-formed image of their form: headers beyond the file, PE32+ or
// another optional header, more data directories than the header holds, a TE StrippedSize below
// the TE header, and a layout no loader can follow: an image above MaxImageSize or too small for
// its headers, a section whose bytes (all SizeOfRawData of them) lie outside the file or in the
// headers, a section outside the image or in the headers' place in memory, sections out of
// address order or overlapping, and an entry point or directory outside the image.
Result<Image> ReadPe32(Bytes file);
Result<Image> ReadTe(Bytes file);
// Either form, chosen by its signature.
Result<Image> ReadImage(Bytes file);

// Refuses an image that cannot execute where its file lies: a section whose bytes are not at its
// RVA in the file, or fewer than its VirtualSize, or a file shorter than the image.
Error CheckInPlaceLayout(const Image& image);

// Where length bytes at rva lie in the file as a loader finds them, in the headers or in one
// section's bytes from the file; false when they are not all there.
bool FileOffsetOfRva(const Image& image, uint32_t rva, uint32_t length, size_t& fileOffset);

} // namespace formats
