/*
 * Composes the flash as one vector whose last byte stands at 0xFFFFFFFF, so subtracting the
 * flash's base turns an address into an offset. Contents go in as layers and a later layer
 * overwrites an earlier one, which lets the descriptors and the pointer land on top of a supplied
 * image. Contents that do not fit surface as std::invalid_argument, and the output vector may then
 * be left partly built.
 */
#include "sim/board/board_flash.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "pi/firmware_descriptor.h"
#include "sim/flash/flash_image.h"

namespace sim {

namespace {

constexpr uint64_t kAddressSpaceEnd = 0x100000000ull;

// An empty result means "no descriptor" to the caller, so an empty raw byte vector counts the same
// as monostate.
std::vector<uint8_t> DescriptorBytes(const DescriptorContents& contents) {
  struct Visitor {
    std::vector<uint8_t> operator()(std::monostate) const { return {}; }
    std::vector<uint8_t> operator()(const Layout4Descriptor& d) const { return BuildDescriptor(d); }
    std::vector<uint8_t> operator()(const Layout3Descriptor& d) const { return BuildDescriptor(d); }
    std::vector<uint8_t> operator()(const std::vector<uint8_t>& bytes) const { return bytes; }
  };
  return std::visit(Visitor{}, contents);
}

void Place(std::vector<uint8_t>& image, uint32_t base, uint32_t address,
           const std::vector<uint8_t>& bytes) {
  // The lower bound is tested first because address - base is unsigned and would wrap. With base
  // 0xFFFC0000, the four pointer bytes at 0xFFFFFF28 start at offset 0x3FF28 and end at 0x3FF2C,
  // inside 0x40000.
  if (address < base || address - base + bytes.size() > image.size()) {
    throw std::invalid_argument("flash contents do not fit the flash");
  }
  std::memcpy(image.data() + (address - base), bytes.data(), bytes.size());
}

void PlaceBootGuardStructures(const BootGuardFlash& structures, std::vector<uint8_t>& image) {
  // The image is moved out and handed back only at the end, so after a throw the caller must not
  // rely on its contents.
  FlashImage flash(std::move(image));
  try {
    structures.PlaceInto(flash);
  } catch (const std::exception& error) {
    throw std::invalid_argument(std::string("the Boot Guard structures do not fit the flash: ") +
                                error.what());
  }
  image = flash.Bytes();
}

} // namespace

std::vector<uint8_t> BuildFlashImage(const BoardConfig& config) {
  std::vector<uint8_t> image;
  BuildFlashImage(config, image);
  return image;
}

void BuildFlashImage(const BoardConfig& config, std::vector<uint8_t>& image) {
  const FlashSetup& flash = config.flash;
  // The smallest size accepted is 0x3F000 + 0x1000 = 0x40000, which is also the default. The upper
  // limit keeps the base nonzero and within 32 bits.
  if (flash.size < kAddressSpaceEnd - kDescriptorAddress + 0x1000 ||
      flash.size >= kAddressSpaceEnd) {
    throw std::invalid_argument("flash too small for the board's layout");
  }
  image.assign(flash.size, 0xFF);
  const auto base = static_cast<uint32_t>(kAddressSpaceEnd - flash.size);
  if (!flash.image.empty()) {
    if (flash.image.size() > flash.size) {
      throw std::invalid_argument("the flash image does not fit the flash");
    }
    Place(image, base, static_cast<uint32_t>(kAddressSpaceEnd - flash.image.size()), flash.image);
  }
  const BootGuardFlash* structures =
      config.boot_guard && config.boot_guard->flash ? &*config.boot_guard->flash : nullptr;
  if (structures) {
    PlaceBootGuardStructures(*structures, image);
  }
  const std::vector<uint8_t> descriptor = DescriptorBytes(flash.descriptor);
  if (!descriptor.empty()) {
    Place(image, base, kDescriptorAddress, descriptor);
  }
  const std::vector<uint8_t> pointed = DescriptorBytes(flash.pointed_descriptor);
  if (!pointed.empty()) {
    Place(image, base, kPointedDescriptorAddress, pointed);
  }
  // An explicit pointer value wins even when no descriptor was placed.
  const uint32_t pointer =
      flash.descriptor_pointer.value_or(descriptor.empty() ? 0 : kDescriptorAddress);
  std::vector<uint8_t> pointer_bytes(sizeof(pointer));
  std::memcpy(pointer_bytes.data(), &pointer, sizeof(pointer));
  Place(image, base, pi::firmware_descriptor::PointerAddress, pointer_bytes);
  if (structures) {
    structures->WriteComputedIbbDigests(image);
  }
}

} // namespace sim
