/*
 * Lays HOB records out as the contiguous bytes of a HOB list, and works out the list's length and
 * address without building those bytes. Both paths take a HOB's size from HeaderSize, so the
 * length HobListOf records equals the size of what HobListBytes returns for the same HOBs.
 */
#include "tools/mbsim/dump/hob_list_layout.h"

#include <cstring>

#include "pi/hob.h"

namespace mbsim {

namespace {

size_t HeaderSize(const sim::HobRecord& hob) {
  return hob.name ? sizeof(pi::EFI_HOB_GUID_TYPE) : sizeof(pi::EFI_HOB_GENERIC_HEADER);
}

// The PHIT's EfiEndOfHobList less the offset of the end-of-list HOB; 0 without a PHIT.
uint64_t HobListAddress(const std::vector<sim::HobRecord>& hobs, size_t list_bytes) {
  if (hobs.empty() || hobs.front().type != pi::EFI_HOB_TYPE_HANDOFF ||
      hobs.front().data.size() + sizeof(pi::EFI_HOB_GENERIC_HEADER) <
          sizeof(pi::EFI_HOB_HANDOFF_INFO_TABLE)) {
    return 0;
  }
  pi::PhysicalAddress end = 0;
  // The record's data starts after the generic header, so the field's offset is reduced by that
  // header's size. memcpy is used because the bytes need not be aligned for a 64-bit read.
  std::memcpy(&end,
              hobs.front().data.data() + offsetof(pi::EFI_HOB_HANDOFF_INFO_TABLE, EfiEndOfHobList) -
                  sizeof(pi::EFI_HOB_GENERIC_HEADER),
              sizeof(end));
  // The last HOB is taken to be the end-of-list HOB, a bare 8-byte header. With 0x100 bytes of
  // list and EfiEndOfHobList 0x80F8, the address is 0x80F8 - 0xF8 = 0x8000.
  return end - (list_bytes - sizeof(pi::EFI_HOB_GENERIC_HEADER));
}

} // namespace

std::vector<uint8_t> HobListBytes(const std::vector<sim::HobRecord>& hobs) {
  std::vector<uint8_t> bytes;
  for (const sim::HobRecord& hob : hobs) {
    // HobLength counts the header too: 4 bytes of data make 12 without a name and 28 with one (8 +
    // 16 + 4).
    const pi::EFI_HOB_GENERIC_HEADER generic{
        hob.type, static_cast<uint16_t>(HeaderSize(hob) + hob.data.size()), 0};
    const auto* raw = reinterpret_cast<const uint8_t*>(&generic);
    bytes.insert(bytes.end(), raw, raw + sizeof(generic));
    if (hob.name) {
      const auto* name = reinterpret_cast<const uint8_t*>(&*hob.name);
      bytes.insert(bytes.end(), name, name + sizeof(pi::Guid));
    }
    bytes.insert(bytes.end(), hob.data.begin(), hob.data.end());
  }
  return bytes;
}

DumpHobList HobListOf(std::vector<sim::HobRecord> hobs) {
  size_t length = 0;
  for (const sim::HobRecord& hob : hobs) {
    length += HeaderSize(hob) + hob.data.size();
  }
  const uint64_t address = HobListAddress(hobs, length);
  return {address, length, std::move(hobs), 0};
}

} // namespace mbsim
