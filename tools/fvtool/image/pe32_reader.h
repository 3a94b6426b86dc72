// Reads a PE32 image (DOS header, PE signature, COFF and PE32 optional headers, section table).
#pragma once

#include "tools/fvtool/image/executable_image.h"

namespace fvtool {

// Throws FormatError for anything that is not a well-formed PE32 image.
ExecutableImage ReadPe32(ByteView file);

// The file offset of the section table: the bytes before it are what a TE image strips.
uint32_t Pe32SectionTableOffset(ByteView file);

} // namespace fvtool
