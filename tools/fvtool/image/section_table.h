// The section table both image forms share, and the layout checks of a read image.
#pragma once

#include "tools/fvtool/image/executable_image.h"

namespace fvtool {

// The largest image this tool takes: the most an FFS file without the large header holds.
inline constexpr uint32_t MaxImageSize = 0x00FFFFFF;

// Reads `count` section headers at `offset`; each section's file offset is shifted by
// `file_shift` (the TE form's shift from PE32 file offsets).
std::vector<ImageSection> ReadSectionTable(ByteView file, uint64_t offset, uint32_t count,
                                           int64_t file_shift);

// Throws unless the image is at most MaxImageSize and holds its headers, every section lies within
// the file and within the image, sections do not overlap in memory, and the entry point and
// directories lie within the image.
void CheckImageLayout(const ExecutableImage& image, uint64_t file_size);

} // namespace fvtool
