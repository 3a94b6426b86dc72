/*
 * Collects the relocation sites of an image into a list and adds a delta to the address stored at
 * each one.
 */
#include "tools/fvtool/image/relocations.h"

namespace fvtool {

std::vector<formats::Relocation> ReadRelocations(const formats::Image& image) {
  std::vector<formats::Relocation> relocations;
  formats::RelocationWalk walk(image);
  for (const formats::Relocation& relocation : walk) {
    relocations.push_back(relocation);
  }
  // An error met during the walk surfaces here, so this follows the loop and precedes the return
  // of the list.
  Check(walk.TakeError());
  return relocations;
}

void ApplyRelocations(std::span<uint8_t> buffer, int64_t rva_offset,
                      const std::vector<formats::Relocation>& relocations, uint64_t delta) {
  for (const formats::Relocation& relocation : relocations) {
    const auto at = uint64_t(int64_t{relocation.Rva} + rva_offset);
    if (relocation.Width() == 8) {
      WriteAt(buffer, at, ReadAt<uint64_t>(buffer, at, "relocation site") + delta);
    } else {
      // Keeping the low 32 bits makes downward moves work: 0x00401000 plus a delta of 2^64 -
      // 0x100000 is stored as 0x00301000.
      WriteAt(buffer, at,
              static_cast<uint32_t>(ReadAt<uint32_t>(buffer, at, "relocation site") + delta));
    }
  }
}

} // namespace fvtool
