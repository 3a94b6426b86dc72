#pragma once

// The PE/COFF structures of a 32-bit UEFI image (PE32) that the packaging tools read and write:
// the DOS header, the COFF file header, the PE32 optional header with its data directories, the
// section table, base relocations and the debug directory.

#include "pi/base.h"

namespace pi {

inline constexpr uint16_t EFI_IMAGE_DOS_SIGNATURE = 0x5A4D;    // "MZ"
inline constexpr uint32_t EFI_IMAGE_NT_SIGNATURE = 0x00004550; // "PE\0\0"

inline constexpr uint16_t EFI_IMAGE_MACHINE_IA32 = 0x014C;
inline constexpr uint16_t EFI_IMAGE_MACHINE_X64 = 0x8664;

inline constexpr uint16_t EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC = 0x010B;
inline constexpr uint16_t EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC = 0x020B;

inline constexpr uint16_t EFI_IMAGE_SUBSYSTEM_EFI_APPLICATION = 10;
inline constexpr uint16_t EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER = 11;
inline constexpr uint16_t EFI_IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER = 12;

// COFF file header characteristics.
inline constexpr uint16_t EFI_IMAGE_FILE_RELOCS_STRIPPED = 0x0001;
inline constexpr uint16_t EFI_IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002;
inline constexpr uint16_t EFI_IMAGE_FILE_32BIT_MACHINE = 0x0100;
inline constexpr uint16_t EFI_IMAGE_FILE_DLL = 0x2000;

// The DOS header; only e_magic and e_lfanew (the file offset of the PE signature) matter.
struct EFI_IMAGE_DOS_HEADER {
  uint16_t e_magic;
  uint16_t e_cblp;
  uint16_t e_cp;
  uint16_t e_crlc;
  uint16_t e_cparhdr;
  uint16_t e_minalloc;
  uint16_t e_maxalloc;
  uint16_t e_ss;
  uint16_t e_sp;
  uint16_t e_csum;
  uint16_t e_ip;
  uint16_t e_cs;
  uint16_t e_lfarlc;
  uint16_t e_ovno;
  uint16_t e_res[4];
  uint16_t e_oemid;
  uint16_t e_oeminfo;
  uint16_t e_res2[10];
  uint32_t e_lfanew;
};

static_assert(sizeof(EFI_IMAGE_DOS_HEADER) == 64);
static_assert(offsetof(EFI_IMAGE_DOS_HEADER, e_lfanew) == 0x3C);

// The COFF file header, after the PE signature.
struct EFI_IMAGE_FILE_HEADER {
  uint16_t Machine;
  uint16_t NumberOfSections;
  uint32_t TimeDateStamp;
  uint32_t PointerToSymbolTable;
  uint32_t NumberOfSymbols;
  uint16_t SizeOfOptionalHeader;
  uint16_t Characteristics;
};

static_assert(sizeof(EFI_IMAGE_FILE_HEADER) == 20);
static_assert(offsetof(EFI_IMAGE_FILE_HEADER, SizeOfOptionalHeader) == 16);

struct EFI_IMAGE_DATA_DIRECTORY {
  uint32_t VirtualAddress;
  uint32_t Size;
};

static_assert(sizeof(EFI_IMAGE_DATA_DIRECTORY) == 8);

inline constexpr uint32_t EFI_IMAGE_DIRECTORY_ENTRY_EXPORT = 0;
inline constexpr uint32_t EFI_IMAGE_DIRECTORY_ENTRY_IMPORT = 1;
inline constexpr uint32_t EFI_IMAGE_DIRECTORY_ENTRY_RESOURCE = 2;
inline constexpr uint32_t EFI_IMAGE_DIRECTORY_ENTRY_EXCEPTION = 3;
inline constexpr uint32_t EFI_IMAGE_DIRECTORY_ENTRY_SECURITY = 4;
inline constexpr uint32_t EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC = 5;
inline constexpr uint32_t EFI_IMAGE_DIRECTORY_ENTRY_DEBUG = 6;
inline constexpr uint32_t EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES = 16;

// The PE32 optional header (Magic EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC). Its data directories run to
// NumberOfRvaAndSizes, which may be fewer than 16 (SizeOfOptionalHeader says how many are there).
struct EFI_IMAGE_OPTIONAL_HEADER32 {
  uint16_t Magic;
  uint8_t MajorLinkerVersion;
  uint8_t MinorLinkerVersion;
  uint32_t SizeOfCode;
  uint32_t SizeOfInitializedData;
  uint32_t SizeOfUninitializedData;
  uint32_t AddressOfEntryPoint;
  uint32_t BaseOfCode;
  uint32_t BaseOfData;
  uint32_t ImageBase;
  uint32_t SectionAlignment;
  uint32_t FileAlignment;
  uint16_t MajorOperatingSystemVersion;
  uint16_t MinorOperatingSystemVersion;
  uint16_t MajorImageVersion;
  uint16_t MinorImageVersion;
  uint16_t MajorSubsystemVersion;
  uint16_t MinorSubsystemVersion;
  uint32_t Win32VersionValue;
  uint32_t SizeOfImage;
  uint32_t SizeOfHeaders;
  uint32_t CheckSum;
  uint16_t Subsystem;
  uint16_t DllCharacteristics;
  uint32_t SizeOfStackReserve;
  uint32_t SizeOfStackCommit;
  uint32_t SizeOfHeapReserve;
  uint32_t SizeOfHeapCommit;
  uint32_t LoaderFlags;
  uint32_t NumberOfRvaAndSizes;
  EFI_IMAGE_DATA_DIRECTORY DataDirectory[EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES];
};

static_assert(sizeof(EFI_IMAGE_OPTIONAL_HEADER32) == 224);
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER32, AddressOfEntryPoint) == 16);
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER32, ImageBase) == 28);
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER32, SectionAlignment) == 32);
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER32, SizeOfImage) == 56);
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER32, SizeOfHeaders) == 60);
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER32, Subsystem) == 68);
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes) == 92);
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER32, DataDirectory) == 96);

// The optional header's size without its data directories.
inline constexpr uint32_t OptionalHeader32FixedSize =
    offsetof(EFI_IMAGE_OPTIONAL_HEADER32, DataDirectory);

inline constexpr uint32_t EFI_IMAGE_SIZEOF_SHORT_NAME = 8;

struct EFI_IMAGE_SECTION_HEADER {
  uint8_t Name[EFI_IMAGE_SIZEOF_SHORT_NAME];
  uint32_t VirtualSize;
  uint32_t VirtualAddress;
  uint32_t SizeOfRawData;
  uint32_t PointerToRawData;
  uint32_t PointerToRelocations;
  uint32_t PointerToLinenumbers;
  uint16_t NumberOfRelocations;
  uint16_t NumberOfLinenumbers;
  uint32_t Characteristics;
};

static_assert(sizeof(EFI_IMAGE_SECTION_HEADER) == 40);
static_assert(offsetof(EFI_IMAGE_SECTION_HEADER, VirtualSize) == 8);
static_assert(offsetof(EFI_IMAGE_SECTION_HEADER, PointerToRawData) == 20);
static_assert(offsetof(EFI_IMAGE_SECTION_HEADER, Characteristics) == 36);

inline constexpr uint32_t EFI_IMAGE_SCN_CNT_CODE = 0x00000020;
inline constexpr uint32_t EFI_IMAGE_SCN_CNT_INITIALIZED_DATA = 0x00000040;
inline constexpr uint32_t EFI_IMAGE_SCN_CNT_UNINITIALIZED_DATA = 0x00000080;
inline constexpr uint32_t EFI_IMAGE_SCN_MEM_DISCARDABLE = 0x02000000;
inline constexpr uint32_t EFI_IMAGE_SCN_MEM_EXECUTE = 0x20000000;
inline constexpr uint32_t EFI_IMAGE_SCN_MEM_READ = 0x40000000;
inline constexpr uint32_t EFI_IMAGE_SCN_MEM_WRITE = 0x80000000;

// A block of the base relocation directory: the page RVA and the block's size in bytes, followed
// by 16-bit entries, each a type (top 4 bits) and an offset into the page (low 12 bits).
struct EFI_IMAGE_BASE_RELOCATION {
  uint32_t VirtualAddress;
  uint32_t SizeOfBlock;
};

static_assert(sizeof(EFI_IMAGE_BASE_RELOCATION) == 8);

inline constexpr uint32_t EFI_IMAGE_REL_BASED_TYPE_SHIFT = 12;
inline constexpr uint16_t EFI_IMAGE_REL_BASED_OFFSET_MASK = 0x0FFF;

inline constexpr uint16_t EFI_IMAGE_REL_BASED_ABSOLUTE = 0; // padding, nothing to apply
inline constexpr uint16_t EFI_IMAGE_REL_BASED_HIGH = 1;
inline constexpr uint16_t EFI_IMAGE_REL_BASED_LOW = 2;
inline constexpr uint16_t EFI_IMAGE_REL_BASED_HIGHLOW = 3; // a 32-bit address
inline constexpr uint16_t EFI_IMAGE_REL_BASED_HIGHADJ = 4;
inline constexpr uint16_t EFI_IMAGE_REL_BASED_DIR64 = 10; // a 64-bit address

// An entry of the debug directory; PointerToRawData is a file offset.
struct EFI_IMAGE_DEBUG_DIRECTORY_ENTRY {
  uint32_t Characteristics;
  uint32_t TimeDateStamp;
  uint16_t MajorVersion;
  uint16_t MinorVersion;
  uint32_t Type;
  uint32_t SizeOfData;
  uint32_t RVA;
  uint32_t FileOffset;
};

static_assert(sizeof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY) == 28);
static_assert(offsetof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY, FileOffset) == 24);

} // namespace pi
