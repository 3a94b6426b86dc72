#include "tools/fvtool/image/image_reader.h"

#include "pi/te_image.h"
#include "tools/fvtool/image/pe32_reader.h"
#include "tools/fvtool/image/te_reader.h"

namespace fvtool {

ExecutableImage ReadImage(ByteView file) {
  const auto signature = ReadAt<uint16_t>(file, 0, "image signature");
  if (signature == pi::EFI_TE_IMAGE_HEADER_SIGNATURE) {
    return ReadTe(file);
  }
  if (signature == pi::EFI_IMAGE_DOS_SIGNATURE) {
    return ReadPe32(file);
  }
  throw FormatError("not a PE32 or TE image: signature " + Hex(signature));
}

} // namespace fvtool
