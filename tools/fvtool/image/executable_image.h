// One model of the two image forms a PEI module ships in, PE32 and TE: the fields a loader, the
// rebase and the listing need, with every section's place in the file and in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pi/pe_coff.h"
#include "tools/fvtool/common/bytes.h"

namespace fvtool {

enum class ImageFormat { Pe32, Te };

const char* ImageFormatName(ImageFormat format);

struct ImageSection {
  std::string name;
  uint32_t virtual_address = 0;
  uint32_t virtual_size = 0;
  uint32_t file_offset = 0; // in this file: for TE already shifted from the PE32 offset
  uint32_t file_size = 0;

  // The bytes a loader copies from the file; the rest of virtual_size it fills with zeros.
  uint32_t LoadedFileBytes() const;
};

struct ExecutableImage {
  ImageFormat format = ImageFormat::Pe32;
  uint16_t machine = 0;
  uint16_t subsystem = 0;
  uint64_t image_base = 0;
  uint32_t entry_point = 0;   // RVA
  uint32_t base_of_code = 0;  // RVA
  uint32_t size_of_image = 0; // TE: the end of the last section in memory
  uint32_t header_size = 0;   // bytes of headers at the start of the file
  // File offset of RVA 0: 0 for PE32, sizeof(EFI_TE_IMAGE_HEADER) - StrippedSize for TE. A loader
  // that puts the file's first byte at address A runs the image at base A + base_offset.
  int64_t base_offset = 0;
  uint32_t image_base_field = 0; // file offset of the ImageBase field
  uint32_t image_base_width = 0; // its width in bytes
  pi::EFI_IMAGE_DATA_DIRECTORY relocation_directory{};
  pi::EFI_IMAGE_DATA_DIRECTORY debug_directory{};
  std::vector<ImageSection> sections;
};

// The file offset of `length` bytes at `rva` as a loader finds them in the file: in the headers or
// in one section's bytes from the file; none when they are not all there.
std::optional<uint64_t> FileOffsetOfRva(const ExecutableImage& image, uint32_t rva,
                                        uint32_t length);

} // namespace fvtool
