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
// BaseOffset (which wraps below it), and file offsets of section data likewise.
struct ImageView {
  const uint8_t* File;
  uint32_t FileSize;
  uint32_t HeaderBytes;
  uint32_t BaseOffset;
  uint32_t ImageBase;
  uint32_t EntryRva;
  uint32_t RelocationRva;
  uint32_t RelocationSize;
  const pi::EFI_IMAGE_SECTION_HEADER* Sections;
  uint32_t SectionCount;
};

[[noreturn]] void BadImage(const PeimFile& peim, const char* what, uint32_t value) {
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
  view.BaseOffset = sizeof(*te) - te->StrippedSize;
  view.ImageBase = static_cast<uint32_t>(te->ImageBase);
  view.EntryRva = te->AddressOfEntryPoint;
  view.RelocationRva = te->DataDirectory[pi::EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC].VirtualAddress;
  view.RelocationSize = te->DataDirectory[pi::EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC].Size;
  view.Sections = reinterpret_cast<const pi::EFI_IMAGE_SECTION_HEADER*>(te + 1);
  return view;
}

ImageView ViewPe32(const PeimFile& peim) {
  const auto* dos = reinterpret_cast<const pi::EFI_IMAGE_DOS_HEADER*>(peim.Image);
  if (peim.ImageSize < sizeof(*dos) || dos->e_magic != pi::EFI_IMAGE_DOS_SIGNATURE ||
      dos->e_lfanew > peim.ImageSize - 4 - sizeof(pi::EFI_IMAGE_FILE_HEADER) -
                          sizeof(pi::EFI_IMAGE_OPTIONAL_HEADER32)) {
    BadImage(peim, "no PE32 headers, size", peim.ImageSize);
  }
  const uint8_t* nt = peim.Image + dos->e_lfanew;
  if (*reinterpret_cast<const uint32_t*>(nt) != pi::EFI_IMAGE_NT_SIGNATURE) {
    BadImage(peim, "no PE signature at", dos->e_lfanew);
  }
  const auto* file = reinterpret_cast<const pi::EFI_IMAGE_FILE_HEADER*>(nt + 4);
  const auto* optional = reinterpret_cast<const pi::EFI_IMAGE_OPTIONAL_HEADER32*>(file + 1);
  if (file->Machine != pi::EFI_IMAGE_MACHINE_IA32 ||
      optional->Magic != pi::EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    BadImage(peim, "not an IA-32 PE32 image, machine", file->Machine);
  }
  ImageView view{};
  view.File = peim.Image;
  view.FileSize = peim.ImageSize;
  view.HeaderBytes = optional->SizeOfHeaders;
  view.BaseOffset = 0;
  view.ImageBase = optional->ImageBase;
  view.EntryRva = optional->AddressOfEntryPoint;
  if (optional->NumberOfRvaAndSizes > pi::EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC) {
    view.RelocationRva =
        optional->DataDirectory[pi::EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC].VirtualAddress;
    view.RelocationSize = optional->DataDirectory[pi::EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC].Size;
  }
  view.Sections = reinterpret_cast<const pi::EFI_IMAGE_SECTION_HEADER*>(
      reinterpret_cast<const uint8_t*>(optional) + file->SizeOfOptionalHeader);
  view.SectionCount = file->NumberOfSections;
  return view;
}

ImageView View(const PeimFile& peim) {
  ImageView view = peim.ImageIsTe ? ViewTe(peim) : ViewPe32(peim);
  if (view.HeaderBytes > view.FileSize) {
    BadImage(peim, "headers beyond the image, size", view.HeaderBytes);
  }
  for (uint32_t i = 0; i < view.SectionCount; ++i) {
    const auto& section = view.Sections[i];
    uint32_t fileOffset = section.PointerToRawData + view.BaseOffset;
    if (section.SizeOfRawData > view.FileSize ||
        fileOffset > view.FileSize - section.SizeOfRawData) {
      BadImage(peim, "section data beyond the image, section", i);
    }
  }
  return view;
}

// Bytes from the load address to the end of the last section.
uint32_t Extent(const ImageView& view) {
  uint32_t end = view.HeaderBytes;
  for (uint32_t i = 0; i < view.SectionCount; ++i) {
    const auto& section = view.Sections[i];
    uint32_t size =
        section.VirtualSize > section.SizeOfRawData ? section.VirtualSize : section.SizeOfRawData;
    uint32_t sectionEnd = section.VirtualAddress + size + view.BaseOffset;
    if (sectionEnd > end) {
      end = sectionEnd;
    }
  }
  return end;
}

void ApplyRelocations(const PeimFile& peim, const ImageView& view, uint32_t base, uint32_t extent) {
  uint32_t delta = base - view.ImageBase;
  uint32_t offset = 0;
  while (offset + sizeof(pi::EFI_IMAGE_BASE_RELOCATION) <= view.RelocationSize) {
    const auto* block =
        reinterpret_cast<const pi::EFI_IMAGE_BASE_RELOCATION*>(base + view.RelocationRva + offset);
    if (block->SizeOfBlock < sizeof(*block) || block->SizeOfBlock > view.RelocationSize - offset) {
      BadImage(peim, "relocation block size", block->SizeOfBlock);
    }
    const auto* entries = reinterpret_cast<const uint16_t*>(block + 1);
    uint32_t count = (block->SizeOfBlock - sizeof(*block)) / 2;
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t type = entries[i] >> pi::EFI_IMAGE_REL_BASED_TYPE_SHIFT;
      uint32_t rva = block->VirtualAddress + (entries[i] & pi::EFI_IMAGE_REL_BASED_OFFSET_MASK);
      if (type == pi::EFI_IMAGE_REL_BASED_ABSOLUTE) {
        continue;
      }
      if (type != pi::EFI_IMAGE_REL_BASED_HIGHLOW) {
        BadImage(peim, "relocation type", type);
      }
      if (rva + view.BaseOffset + 4 > extent) {
        BadImage(peim, "relocation outside the image at", rva);
      }
      *reinterpret_cast<uint32_t*>(base + rva) += delta;
    }
    offset += block->SizeOfBlock;
  }
}

} // namespace

LoadedImage ImageInPlace(const PeimFile& peim) {
  ImageView view = View(peim);
  auto address = reinterpret_cast<uint32_t>(peim.Image);
  uint32_t base = address + view.BaseOffset;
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
  return {base, base + view.EntryRva, Extent(view)};
}

LoadedImage LoadImageIntoMemory(const PeimFile& peim, uint32_t destination, uint32_t capacity) {
  ImageView view = View(peim);
  uint32_t extent = Extent(view);
  if (extent > capacity) {
    BadImage(peim, "larger than its memory, size", extent);
  }
  auto* to = reinterpret_cast<uint8_t*>(destination);
  memset(to, 0, extent);
  memcpy(to, view.File, view.HeaderBytes);
  uint32_t base = destination + view.BaseOffset;
  for (uint32_t i = 0; i < view.SectionCount; ++i) {
    const auto& section = view.Sections[i];
    uint32_t raw =
        section.SizeOfRawData < section.VirtualSize ? section.SizeOfRawData : section.VirtualSize;
    memcpy(reinterpret_cast<void*>(base + section.VirtualAddress),
           view.File + section.PointerToRawData + view.BaseOffset, raw);
  }
  ApplyRelocations(peim, view, base, extent);
  return {base, base + view.EntryRva, extent};
}

} // namespace qemu
