/*
 * Walks from the RSDP to the RSDT or XSDT and through its entries to the first table signed TPM2,
 * then hands out the log area that table names. Guest addresses become pointers through Resolve,
 * which accepts only a range inside one loaded file, so the loader script must have run first. If
 * the walk meets no TPM2 table, it succeeds and leaves the area empty.
 */
#include "platforms/qemu/acpi/tpm2_table.h"

#include "formats/bytes.h"

namespace qemu {
namespace {

constexpr char RsdpSignature[8] = {'R', 'S', 'D', ' ', 'P', 'T', 'R', ' '};
constexpr uint32_t RsdpRevisionOffset = 15;
constexpr uint32_t RsdpRsdtOffset = 16;
constexpr uint32_t RsdpXsdtOffset = 24;
constexpr uint32_t RsdpVersion1Size = 20;
constexpr uint32_t RsdpVersion2Size = 36;
constexpr uint32_t TableHeaderSize = 36;
constexpr uint32_t TableLengthOffset = 4;
constexpr char Tpm2Signature[4] = {'T', 'P', 'M', '2'};
constexpr uint32_t LamlOffset = 0x40;
constexpr uint32_t LasaOffset = 0x44;
constexpr uint32_t Tpm2SizeWithLog = 0x4C;

constexpr const char* Subject = "ACPI tables";

// The bytes [address, address + length) when one of the loader's files holds them.
uint8_t* Resolve(const LoadedFiles& loaded, uint64_t address, uint64_t length) {
  for (uint32_t i = 0; i < loaded.Count; ++i) {
    const LoadedFile& file = loaded.Files[i];
    // The first two comparisons keep the subtractions in the third from wrapping. For a file at
    // 0x1000 of 0x100 bytes, address 0x10F0 with length 0x10 just fits, and 0x10F1 does not.
    if (address >= file.Address && length <= file.Size &&
        address - file.Address <= file.Size - length) {
      return file.Bytes + (address - file.Address);
    }
  }
  return nullptr;
}

// The table at address with its whole length resolved, or null.
const uint8_t* Table(const LoadedFiles& loaded, uint64_t address, uint32_t& length) {
  // The table's length is stored in its header, so the header is resolved first and the range
  // again with the length found there.
  const uint8_t* header = Resolve(loaded, address, TableHeaderSize);
  if (header == nullptr) {
    return nullptr;
  }
  length = formats::Load<uint32_t>(header + TableLengthOffset);
  if (length < TableHeaderSize) {
    return nullptr;
  }
  return Resolve(loaded, address, length);
}

} // namespace

HandoffError FindLogArea(const LoadedFiles& loaded, LogArea& area) {
  area = {};
  const LoadedFile* rsdpFile = loaded.Find(RsdpFile);
  if (rsdpFile == nullptr) {
    return Refusal(Subject, "the loader allocated no").Named(RsdpFile);
  }
  const uint8_t* rsdp = Resolve(loaded, rsdpFile->Address, RsdpVersion1Size);
  if (rsdp == nullptr || __builtin_memcmp(rsdp, RsdpSignature, sizeof(RsdpSignature)) != 0) {
    return Refusal(Subject, "no RSDP signature in").Named(RsdpFile);
  }
  uint64_t root = formats::Load<uint32_t>(rsdp + RsdpRsdtOffset);
  uint32_t entrySize = 4;
  // The 36-byte form must resolve before the XSDT field at offset 24 is read, because only 20
  // bytes were checked above. If any condition fails, the RSDT with its 4-byte entries is used.
  if (rsdp[RsdpRevisionOffset] >= 2 &&
      Resolve(loaded, rsdpFile->Address, RsdpVersion2Size) != nullptr &&
      formats::Load<uint64_t>(rsdp + RsdpXsdtOffset) != 0) {
    root = formats::Load<uint64_t>(rsdp + RsdpXsdtOffset);
    entrySize = 8;
  }
  uint32_t rootLength = 0;
  const uint8_t* rootTable = Table(loaded, root, rootLength);
  if (rootTable == nullptr) {
    return Refusal(Subject, "the RSDT or XSDT lies outside the loader's files, at").WithValue(root);
  }
  // A partial entry at the end is skipped: an RSDT of 46 bytes yields the entries at 36 and 40.
  for (uint32_t at = TableHeaderSize; at + entrySize <= rootLength; at += entrySize) {
    uint64_t address = entrySize == 8 ? formats::Load<uint64_t>(rootTable + at)
                                      : formats::Load<uint32_t>(rootTable + at);
    uint32_t length = 0;
    const uint8_t* table = Table(loaded, address, length);
    // An entry that does not resolve ends the search even if it belongs to some other table.
    if (table == nullptr) {
      return Refusal(Subject, "a table lies outside the loader's files, at").WithValue(address);
    }
    if (__builtin_memcmp(table, Tpm2Signature, sizeof(Tpm2Signature)) != 0) {
      continue;
    }
    if (length < Tpm2SizeWithLog) {
      return Refusal(Subject, "the TPM2 table is too short for a log area, bytes:")
          .WithValue(length);
    }
    uint32_t laml = formats::Load<uint32_t>(table + LamlOffset);
    uint64_t lasa = formats::Load<uint64_t>(table + LasaOffset);
    uint8_t* bytes = Resolve(loaded, lasa, laml);
    // Zero needs its own test, since Resolve accepts an empty range.
    if (bytes == nullptr || laml == 0) {
      return Refusal(Subject, "the TPM2 table's log area lies outside the loader's files, at")
          .WithValue(lasa);
    }
    area = {bytes, static_cast<uint32_t>(lasa), laml};
    return {};
  }
  return {};
}

} // namespace qemu
