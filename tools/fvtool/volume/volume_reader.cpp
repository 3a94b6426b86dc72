/*
 * Copies the opened volume's header values into a FirmwareVolume, then walks its files, reading
 * each one's contents and refusing repeated names.
 */
#include "tools/fvtool/volume/volume_reader.h"

#include <algorithm>

#include "formats/firmware_volume.h"
#include "pi/ffs.h"
#include "tools/fvtool/common/guid_text.h"

namespace fvtool {

FirmwareVolume ReadVolume(ByteView bytes) {
  const formats::FirmwareVolume opened = Take(formats::OpenVolume(AsInput(bytes)));
  FirmwareVolume volume;
  volume.file_system = opened.FileSystem;
  volume.length = opened.Length();
  volume.erase_polarity = opened.ErasePolarity;
  volume.header_length = opened.HeaderLength;
  volume.alignment = opened.Alignment;
  std::vector<pi::Guid> names;
  formats::VolumeFileWalk walk(opened);
  for (const formats::FfsFile& read : walk) {
    VolumeFile entry{static_cast<uint32_t>(read.Whole.Origin), ReadFileContents(read)};
    const FfsFile& file = entry.file;
    // Pad files and deleted files are left out of the name check, so a deleted file may share its
    // name with the live one that replaces it. Both kinds still go into `files`.
    if (file.type != pi::EFI_FV_FILETYPE_FFS_PAD && file.state != formats::FileState::Deleted) {
      if (std::find(names.begin(), names.end(), file.name) != names.end()) {
        throw FormatError("at offset " + Hex(entry.offset) + ": file " + GuidText(file.name) +
                          " appears twice in the volume");
      }
      names.push_back(file.name);
    }
    volume.files.push_back(std::move(entry));
  }
  // The loop does not report why the walk ended, so its error is checked before the free-space
  // offset is used.
  Check(walk.TakeError());
  volume.free_space_offset = walk.FreeSpaceOffset();
  return volume;
}

} // namespace fvtool
