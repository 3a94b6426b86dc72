/*
 * Fills the boot parameters page from values the caller has already planned. The page is cleared,
 * the kernel's header is copied in, and the loader's own fields are then written over or around
 * that copy.
 */
#include "platforms/qemu/handoff/zero_page.h"

#include "platforms/qemu/handoff/setup_header.h"

namespace qemu {
namespace {

constexpr uint32_t AcpiRsdpAddressOffset = 0x070;
constexpr uint32_t E820CountOffset = 0x1E8;
constexpr uint32_t TypeOfLoaderOffset = 0x210;
constexpr uint8_t UndefinedLoader = 0xFF;
constexpr uint32_t RamdiskImageOffset = 0x218;
constexpr uint32_t RamdiskSizeOffset = 0x21C;
constexpr uint32_t CommandLinePointerOffset = 0x228;
constexpr uint32_t SetupDataOffset = 0x250;
constexpr uint32_t E820TableOffset = 0x2D0;

void Store(uint8_t* at, const void* value, uint32_t size) {
  __builtin_memcpy(at, value, size);
}

void Store32(uint8_t* at, uint32_t value) {
  Store(at, &value, sizeof(value));
}

void Store64(uint8_t* at, uint64_t value) {
  Store(at, &value, sizeof(value));
}

} // namespace

void BuildZeroPage(uint8_t (&page)[ZeroPageSize], const ZeroPageContents& contents) {
  __builtin_memset(page, 0, sizeof(page));
  // This copies 0x26C - 0x1F1 = 123 bytes. It has to come before the stores below: the loader
  // type, initrd, command line and setup_data fields lie inside this range, and a later copy would
  // undo them.
  Store(page + SetupHeaderStart, contents.Setup + SetupHeaderStart,
        SetupHeaderEnd - SetupHeaderStart);
  page[TypeOfLoaderOffset] = UndefinedLoader;
  Store32(page + RamdiskImageOffset, contents.InitrdAddress);
  Store32(page + RamdiskSizeOffset, contents.InitrdSize);
  Store32(page + CommandLinePointerOffset, contents.CommandLineAddress);
  // QEMU may point the header's setup_data at a list it appends to the kernel's file; this
  // loader hands on none.
  Store64(page + SetupDataOffset, 0);
  Store64(page + AcpiRsdpAddressOffset, contents.RsdpAddress);
  // A longer map loses its tail: of 130 entries the first 128 are kept. At 20 bytes each they end
  // at 0x2D0 + 2560 = 0xCD0, inside the page, and the count fits its single byte.
  uint32_t count =
      contents.E820Count < ZeroPageE820Capacity ? contents.E820Count : ZeroPageE820Capacity;
  page[E820CountOffset] = static_cast<uint8_t>(count);
  Store(page + E820TableOffset, contents.E820, count * sizeof(E820Entry));
}

} // namespace qemu
