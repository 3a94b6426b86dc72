#include "platforms/qemu/dispatch/image_loader.h"

#include "pi/pe_coff.h"
#include "pi/te_image.h"
#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/debug_exit.h"
#include "platforms/qemu/dispatch/firmware_volume.h"
#include "platforms/qemu/memory_helpers.h"

namespace qemu {
namespace {

// The facts of either form a loader needs. For TE the headers are shorter than the PE32's by
// StrippedSize - sizeof(EFI_TE_IMAGE_HEADER), so the image's RVAs count from the load address plus
// BaseOffset (negative for TE), and file offsets of section data likewise. Sums are formed in 64
// bits so that no field of the image can make them wrap.
struct ImageView {
  const uint8_t* File;
  uint32_t FileSize;
  uint32_t HeaderBytes;
  int64_t BaseOffset;
  uint32_t ImageBase;
  uint32_t EntryRva;
  uint32_t RelocationRva;
  uint32_t RelocationSize;
  const pi::EFI_IMAGE_SECTION_HEADER* Sections;
  uint32_t SectionCount;
};

[[noreturn]] void BadImage(const PeimFile& peim, const char* what, uint64_t value) {
  console::Text("qemurom: error image of ");
  console::Text(peim.Name);
  console::Text(": ");
  console::Text(what);
  console::Char(' ');
  console::Hex(value);
  console::Char('\n');
  ExitQemu(ExitCode::PlatformError);
}

ImageView ViewTe(const PeimFile& peim) {
  const auto* te = reinterpret_cast<const pi::EFI_TE_IMAGE_HEADER*>(peim.Image);
  if (peim.ImageSize < sizeof(*te) || te->Signature != pi::EFI_TE_IMAGE_HEADER_SIGNATURE) {
    BadImage(peim, "no TE signature, size", peim.ImageSize);
  }
  if (te->Machine != pi::EFI_IMAGE_MACHINE_IA32) {
    BadImage(peim, "not an IA-32 image, machine", te->Machine);
  }
  ImageView view{};
  view.File = peim.Image;
  view.FileSize = peim.ImageSize;
  view.SectionCount = te->NumberOfSections;
  view.HeaderBytes = sizeof(*te) + view.SectionCount * sizeof(pi::EFI_IMAGE_SECTION_HEADER);
  view.BaseOffset = int64_t{sizeof(*te)} - te->StrippedSize;
  view.ImageBase = static_cast<uint32_t>(te->ImageBase);
  view.EntryRva = te->AddressOfEntryPoint;
  view.RelocationRva = te->DataDirectory[pi::EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC].VirtualAddress;
  view.RelocationSize = te->DataDirectory[pi::EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC].Size;
  view.Sections = reinterpret_cast<const pi::EFI_IMAGE_SECTION_HEADER*>(te + 1);
  return view;
}

ImageView ViewPe32(const PeimFile& peim) {
  constexpr uint32_t FixedHeaders =
      4 + sizeof(pi::EFI_IMAGE_FILE_HEADER) + sizeof(pi::EFI_IMAGE_OPTIONAL_HEADER32);
  const auto* dos = reinterpret_cast<const pi::EFI_IMAGE_DOS_HEADER*>(peim.Image);
  if (peim.ImageSize < sizeof(*dos) || dos->e_magic != pi::EFI_IMAGE_DOS_SIGNATURE ||
      peim.ImageSize < FixedHeaders || dos->e_lfanew > peim.ImageSize - FixedHeaders) {
    BadImage(peim, "no PE32 headers, size", peim.ImageSize);
  }
  const uint8_t* nt = peim.Image + dos->e_lfanew;
  uint32_t signature;
  memcpy(&signature, nt, sizeof(signature));
  if (signature != pi::EFI_IMAGE_NT_SIGNATURE) {
    BadImage(peim, "no PE signature at", dos->e_lfanew);
  }
  const auto* file = reinterpret_cast<const pi::EFI_IMAGE_FILE_HEADER*>(nt + 4);
  const auto* optional = reinterpret_cast<const pi::EFI_IMAGE_OPTIONAL_HEADER32*>(file + 1);
  if (file->Machine != pi::EFI_IMAGE_MACHINE_IA32 ||
      optional->Magic != pi::EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    BadImage(peim, "not an IA-32 PE32 image, machine", file->Machine);
  }
  uint64_t tableEnd = uint64_t{dos->e_lfanew} + 4 + sizeof(*file) + file->SizeOfOptionalHeader +
                      uint64_t{file->NumberOfSections} * sizeof(pi::EFI_IMAGE_SECTION_HEADER);
  if (file->SizeOfOptionalHeader < pi::OptionalHeader32FixedSize ||
      tableEnd > optional->SizeOfHeaders) {
    BadImage(peim, "section table beyond the headers, ends at", tableEnd);
  }
  ImageView view{};
  view.File = peim.Image;
  view.FileSize = peim.ImageSize;
  view.HeaderBytes = optional->SizeOfHeaders;
  view.BaseOffset = 0;
  view.ImageBase = optional->ImageBase;
  view.EntryRva = optional->AddressOfEntryPoint;
  uint32_t directories = (file->SizeOfOptionalHeader - pi::OptionalHeader32FixedSize) /
                         sizeof(pi::EFI_IMAGE_DATA_DIRECTORY);
  if (optional->NumberOfRvaAndSizes > pi::EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC &&
      directories > pi::EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC) {
    view.RelocationRva =
        optional->DataDirectory[pi::EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC].VirtualAddress;
    view.RelocationSize = optional->DataDirectory[pi::EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC].Size;
  }
  view.Sections = reinterpret_cast<const pi::EFI_IMAGE_SECTION_HEADER*>(
      reinterpret_cast<const uint8_t*>(optional) + file->SizeOfOptionalHeader);
  view.SectionCount = file->NumberOfSections;
  return view;
}

// Where the RVA lies from the load address.
int64_t LoadOffset(const ImageView& view, uint32_t rva) {
  return int64_t{rva} + view.BaseOffset;
}

// Bytes from the load address to the end of the last section.
uint32_t Extent(const PeimFile& peim, const ImageView& view) {
  int64_t end = view.HeaderBytes;
  for (uint32_t i = 0; i < view.SectionCount; ++i) {
    const auto& section = view.Sections[i];
    uint32_t size =
        section.VirtualSize > section.SizeOfRawData ? section.VirtualSize : section.SizeOfRawData;
    int64_t sectionEnd = LoadOffset(view, section.VirtualAddress) + size;
    if (sectionEnd > end) {
      end = sectionEnd;
    }
  }
  if (end > int64_t{0x7FFFFFFF}) {
    BadImage(peim, "larger than 2 GiB, extent", static_cast<uint64_t>(end));
  }
  return static_cast<uint32_t>(end);
}

ImageView View(const PeimFile& peim) {
  ImageView view = peim.ImageIsTe ? ViewTe(peim) : ViewPe32(peim);
  if (view.HeaderBytes > view.FileSize) {
    BadImage(peim, "headers beyond the image, size", view.HeaderBytes);
  }
  for (uint32_t i = 0; i < view.SectionCount; ++i) {
    const auto& section = view.Sections[i];
    int64_t fileOffset = LoadOffset(view, section.PointerToRawData);
    if (fileOffset < view.HeaderBytes ||
        fileOffset + int64_t{section.SizeOfRawData} > int64_t{view.FileSize}) {
      BadImage(peim, "section data outside the image, section", i);
    }
    if (LoadOffset(view, section.VirtualAddress) < view.HeaderBytes) {
      BadImage(peim, "section overlaps the headers, section", i);
    }
  }
  return view;
}

void ApplyRelocations(const PeimFile& peim, const ImageView& view, uint8_t* loaded, uint32_t extent,
                      uint32_t base) {
  int64_t directory = LoadOffset(view, view.RelocationRva);
  if (view.RelocationSize != 0 &&
      (directory < 0 || directory + int64_t{view.RelocationSize} > int64_t{extent})) {
    BadImage(peim, "relocations outside the image at RVA", view.RelocationRva);
  }
  uint32_t delta = base - view.ImageBase;
  uint32_t offset = 0;
  while (view.RelocationSize - offset >= sizeof(pi::EFI_IMAGE_BASE_RELOCATION)) {
    pi::EFI_IMAGE_BASE_RELOCATION block;
    memcpy(&block, loaded + directory + offset, sizeof(block));
    if (block.SizeOfBlock < sizeof(block) || block.SizeOfBlock > view.RelocationSize - offset) {
      BadImage(peim, "relocation block size", block.SizeOfBlock);
    }
    const uint8_t* entries = loaded + directory + offset + sizeof(block);
    uint32_t count = (block.SizeOfBlock - sizeof(block)) / 2;
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t entry;
      memcpy(&entry, entries + 2 * i, sizeof(entry));
      uint16_t type = entry >> pi::EFI_IMAGE_REL_BASED_TYPE_SHIFT;
      if (type == pi::EFI_IMAGE_REL_BASED_ABSOLUTE) {
        continue;
      }
      if (type != pi::EFI_IMAGE_REL_BASED_HIGHLOW) {
        BadImage(peim, "relocation type", type);
      }
      int64_t at =
          LoadOffset(view, block.VirtualAddress) + (entry & pi::EFI_IMAGE_REL_BASED_OFFSET_MASK);
      if (at < 0 || at + 4 > int64_t{extent}) {
        BadImage(peim, "relocation outside the image at RVA", block.VirtualAddress);
      }
      uint32_t value;
      memcpy(&value, loaded + at, sizeof(value));
      value += delta;
      memcpy(loaded + at, &value, sizeof(value));
    }
    offset += block.SizeOfBlock;
  }
}

} // namespace

LoadedImage ImageInPlace(const PeimFile& peim) {
  ImageView view = View(peim);
  uint32_t base = peim.ImageAddress + static_cast<uint32_t>(view.BaseOffset);
  if (view.ImageBase != base) {
    console::Text("qemurom: error image of ");
    console::Text(peim.Name);
    console::Text(" is linked for ");
    console::Hex(view.ImageBase);
    console::Text(" but lies at ");
    console::Hex(base);
    console::Text(": not rebased for execution in place\n");
    ExitQemu(ExitCode::PlatformError);
  }
  for (uint32_t i = 0; i < view.SectionCount; ++i) {
    const auto& section = view.Sections[i];
    if (section.PointerToRawData != section.VirtualAddress ||
        section.SizeOfRawData < section.VirtualSize) {
      BadImage(peim, "section not laid out to execute in place, section", i);
    }
  }
  return {base, base + view.EntryRva, Extent(peim, view)};
}

LoadedImage LoadImageIntoMemory(const PeimFile& peim, uint8_t* destination, uint32_t capacity,
                                uint32_t destinationAddress) {
  ImageView view = View(peim);
  uint32_t extent = Extent(peim, view);
  if (extent > capacity) {
    BadImage(peim, "larger than its memory, size", extent);
  }
  memset(destination, 0, extent);
  memcpy(destination, view.File, view.HeaderBytes);
  for (uint32_t i = 0; i < view.SectionCount; ++i) {
    const auto& section = view.Sections[i];
    uint32_t raw =
        section.SizeOfRawData < section.VirtualSize ? section.SizeOfRawData : section.VirtualSize;
    memcpy(destination + LoadOffset(view, section.VirtualAddress),
           view.File + LoadOffset(view, section.PointerToRawData), raw);
  }
  uint32_t base = destinationAddress + static_cast<uint32_t>(view.BaseOffset);
  ApplyRelocations(peim, view, destination, extent, base);
  return {base, base + view.EntryRva, extent};
}

} // namespace qemu
