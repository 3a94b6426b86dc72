"""Loads the module's two image forms as a PEI loader does, written apart from fvtool so that the
image checks do not trust the tool they examine: a PE32 through pefile's parse, a TE through the
TE header read here. Each load returns a Loaded: the address of RVA 0, the bytes from RVA 0 to the end
of the image (every section at its RVA, zero-filled to its virtual size, relocated from ImageBase
to base), the entry point RVA and the RVA of the first section, where the headers end."""
import collections
import struct

import pefile

TE_HEADER = struct.Struct("<HHBBHIIQIIII")  # EFI_TE_IMAGE_HEADER, 40 bytes
SECTION = struct.Struct("<8sIIIIIIHHI")  # EFI_IMAGE_SECTION_HEADER, 40 bytes
Loaded = collections.namedtuple("Loaded", "base memory entry sections_start")
HIGHLOW = 3
ABSOLUTE = 0


def apply_highlow(memory, sites, delta):
    for rva in sites:
        value = struct.unpack_from("<I", memory, rva)[0]
        struct.pack_into("<I", memory, rva, (value + delta) & 0xFFFFFFFF)


def load_pe32(data, base):
    pe = pefile.PE(data=bytes(data))
    memory = bytearray(pe.OPTIONAL_HEADER.SizeOfImage)
    headers = pe.OPTIONAL_HEADER.SizeOfHeaders
    memory[:headers] = data[:headers]
    for section in pe.sections:
        raw = min(section.SizeOfRawData, section.Misc_VirtualSize or section.SizeOfRawData)
        start = section.PointerToRawData
        memory[section.VirtualAddress:section.VirtualAddress + raw] = data[start:start + raw]
    sites = []
    for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", []):
        for entry in block.entries:
            if entry.type == HIGHLOW:
                sites.append(entry.rva)
            elif entry.type != ABSOLUTE:
                raise ValueError("PE32 relocation type %d at RVA 0x%X" % (entry.type, entry.rva))
    apply_highlow(memory, sites, base - pe.OPTIONAL_HEADER.ImageBase)
    return Loaded(base, memory, pe.OPTIONAL_HEADER.AddressOfEntryPoint,
                  min(section.VirtualAddress for section in pe.sections))


def te_fields(data):
    (signature, _machine, sections, _subsystem, stripped, entry, _code, image_base, reloc_rva,
     reloc_size, _debug_rva, _debug_size) = TE_HEADER.unpack_from(data, 0)
    if signature != 0x5A56:
        raise ValueError("no TE signature")
    return sections, stripped, entry, image_base, reloc_rva, reloc_size


def load_te(data, header_address):
    """Loads a TE file whose header lies at header_address; its base is that plus 40 minus
    StrippedSize."""
    sections, stripped, entry, image_base, reloc_rva, reloc_size = te_fields(data)
    shift = TE_HEADER.size - stripped  # file offset of RVA 0
    base = header_address + shift
    table = []
    for i in range(sections):
        fields = SECTION.unpack_from(data, TE_HEADER.size + i * SECTION.size)
        table.append(fields)
    size = max(va + max(vsize, raw) for _, vsize, va, raw, *_ in table)
    memory = bytearray(size)
    headers = TE_HEADER.size + sections * SECTION.size
    memory[-shift:-shift + headers] = data[:headers]
    for _, vsize, va, raw, pointer, *_ in table:
        loaded = min(raw, vsize or raw)
        start = pointer + shift
        memory[va:va + loaded] = data[start:start + loaded]
    sites = []
    offset = reloc_rva + shift
    end = offset + reloc_size
    while offset < end:
        page, block_size = struct.unpack_from("<II", data, offset)
        for i in range(8, block_size, 2):
            value = struct.unpack_from("<H", data, offset + i)[0]
            if value >> 12 == HIGHLOW:
                sites.append(page + (value & 0xFFF))
            elif value >> 12 != ABSOLUTE:
                raise ValueError("TE relocation type %d" % (value >> 12))
        offset += block_size
    apply_highlow(memory, sites, base - image_base)
    return Loaded(base, memory, entry, min(va for _, _, va, *_ in table))
