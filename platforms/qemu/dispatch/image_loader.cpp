/*
 * Prepares a PEIM's image for execution and answers its base, entry point and size. Both public
 * functions parse the image through View, which accepts IA-32 only. ImageInPlace changes nothing
 * and only checks that the image fits its flash address. LoadImageIntoMemory builds a copy from
 * headers and sections, then relocates it to its new address.
 */
#include "platforms/qemu/dispatch/image_loader.h"

#include "formats/base_relocations.h"
#include "formats/pe_image.h"
#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/debug_exit.h"
#include "platforms/qemu/dispatch/firmware_volume.h"
#include "platforms/qemu/memory_helpers.h"

namespace qemu {
namespace {

// Ends the run with "qemurom: error image of <name>: <what> <value>".
[[noreturn]] void BadImage(const PeimFile& peim, const char* what, const char* separator,
                           uint64_t value) {
  console::Text("qemurom: error image of ");
  console::Text(peim.Name);
  console::Text(": ");
  console::Text(what);
  console::Text(separator);
  console::Hex(value);
  console::Char('\n');
  ExitQemu(ExitCode::PlatformError);
}

[[noreturn]] void BadImage(const PeimFile& peim, const char* what, uint64_t value) {
  BadImage(peim, what, " ", value);
}

// A reader's error, at its flash address.
[[noreturn]] void BadImage(const PeimFile& peim, const formats::Error& error) {
  // The error's offset counts from the volume, so the image's own offset is taken off first.
  // Offset 0x140 in an image at origin 0x100 and address 0xFFE00100 is reported as 0xFFE00140.
  const auto imageOffset = static_cast<uint32_t>(error.Offset - peim.Image.Origin);
  BadImage(peim, error.What, " at ", uint64_t{peim.ImageAddress} + imageOffset);
}

formats::Image View(const PeimFile& peim) {
  const formats::Result<formats::Image> read =
      peim.ImageIsTe ? formats::ReadTe(peim.Image) : formats::ReadPe32(peim.Image);
  if (!read.Ok()) {
    BadImage(peim, read.Failure());
  }
  if (read.Value().Machine != pi::EFI_IMAGE_MACHINE_IA32) {
    BadImage(peim, "not an IA-32 image, machine", read.Value().Machine);
  }
  return read.Value();
}

// Adds the load distance to every relocated address of the image loaded at loaded, which runs at
// base. The readers have checked that every site lies inside the image, past its headers.
void ApplyRelocations(const PeimFile& peim, const formats::Image& image, uint8_t* loaded,
                      uint32_t base) {
  // Unsigned arithmetic wraps, so a move to a lower address works as well. From 0xFFE00000 to
  // 0x00100000 the delta is 0x00300000, and a stored 0xFFE00234 becomes 0x00100234.
  const uint32_t delta = base - static_cast<uint32_t>(image.ImageBase);
  formats::RelocationWalk relocations(image);
  for (const formats::Relocation& relocation : relocations) {
    // HIGHLOW patches a full 32-bit address, the one kind handled here; a different type from the
    // walk ends the run.
    if (relocation.Type != pi::EFI_IMAGE_REL_BASED_HIGHLOW) {
      BadImage(peim, "relocation type", relocation.Type);
    }
    // BaseOffset is the distance from the load address to where RVAs count from, and it can be
    // negative for a TE image, whose original headers were stripped. With -0x100, RVA 0x1000 lies
    // 0xF00 bytes into the buffer.
    uint8_t* at = loaded + static_cast<uint32_t>(int64_t{relocation.Rva} + image.BaseOffset);
    uint32_t value;
    // Copied through a local because a relocated address need not be aligned.
    memcpy(&value, at, sizeof(value));
    value += delta;
    memcpy(at, &value, sizeof(value));
  }
  if (formats::Error error = relocations.TakeError()) {
    BadImage(peim, error);
  }
}

} // namespace

LoadedImage ImageInPlace(const PeimFile& peim) {
  const formats::Image image = View(peim);
  const uint32_t base = peim.ImageAddress + static_cast<uint32_t>(image.BaseOffset);
  // No relocations are applied in flash, so the link address must match exactly.
  if (image.ImageBase != base) {
    console::Text("qemurom: error image of ");
    console::Text(peim.Name);
    console::Text(" is linked for ");
    console::Hex(image.ImageBase);
    console::Text(" but lies at ");
    console::Hex(base);
    console::Text(": not rebased for execution in place\n");
    ExitQemu(ExitCode::PlatformError);
  }
  // Nothing is moved either, so the sections must already lie in the file where their RVAs place
  // them.
  if (formats::Error error = formats::CheckInPlaceLayout(image)) {
    BadImage(peim, error);
  }
  return {base, base + image.EntryPoint, image.LoadedSize()};
}

LoadedImage LoadImageIntoMemory(const PeimFile& peim, uint8_t* destination, uint32_t capacity,
                                uint32_t destinationAddress) {
  const formats::Image image = View(peim);
  const uint32_t size = image.LoadedSize();
  // Must come before the first write to destination.
  if (size > capacity) {
    BadImage(peim, "larger than its memory, size", size);
  }
  // Clears the gaps between sections and the part of each section that has no bytes in the file;
  // the copies below leave those zeros in place.
  memset(destination, 0, size);
  memcpy(destination, image.File.Data, image.HeaderSize);
  for (uint32_t i = 0; i < image.SectionCount; ++i) {
    const formats::ImageSection section = image.Section(i);
    memcpy(destination + static_cast<uint32_t>(int64_t{section.VirtualAddress} + image.BaseOffset),
           image.File.Data + section.FileOffset, section.LoadedFileBytes());
  }
  const uint32_t base = destinationAddress + static_cast<uint32_t>(image.BaseOffset);
  // Comes last because it patches the section bytes just copied.
  ApplyRelocations(peim, image, destination, base);
  return {base, base + image.EntryPoint, size};
}

} // namespace qemu
