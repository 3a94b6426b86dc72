#pragma once

// QEMU's ACPI linker/loader: the script fw_cfg holds as etc/table-loader, 128-byte commands that
// place fw_cfg files in guest RAM (ALLOCATE), patch pointers between them (ADD_POINTER) and fix
// their checksums (ADD_CHECKSUM). A command word of 0 ends the script. WRITE_POINTER, which
// hands QEMU an address back, is refused: q35's script has none.

#include <stdint.h>

#include "platforms/qemu/handoff/handoff_error.h"

namespace qemu {

inline constexpr const char* TableLoaderFile = "etc/table-loader";
inline constexpr uint32_t LoaderCommandSize = 128;
inline constexpr uint32_t LoaderFileNameSize = 56;

// The guest RAM the loader places files in: the byte at guest address Address + i is Bytes[i].
struct RamWindow {
  uint8_t* Bytes = nullptr;
  uint32_t Address = 0;
  uint32_t Size = 0;
};

// fw_cfg's files as the loader reads them.
struct LoaderFileSource {
  // The file's size and the key it is read by; false when fw_cfg holds no such file.
  bool (*Find)(void* context, const char* name, uint16_t& key, uint32_t& size) = nullptr;
  // Reads the whole file (size bytes) into destination; false when the read failed.
  bool (*Read)(void* context, uint16_t key, uint8_t* destination, uint32_t size) = nullptr;
  void* Context = nullptr;
};

struct LoadedFile {
  char Name[LoaderFileNameSize] = {}; // NUL-terminated
  uint32_t Address = 0;
  uint32_t Size = 0;
  uint8_t* Bytes = nullptr;
};

struct LoadedFiles {
  static constexpr uint32_t Capacity = 16;
  LoadedFile Files[Capacity];
  uint32_t Count = 0;
  uint32_t Used = 0; // bytes of the window from its start, alignment included

  const LoadedFile* Find(const char* name) const;
};

// Runs the first size bytes of the script; the window starts zeroed by the caller. A refusal
// names the command by its place, counted from 0.
HandoffError RunTableLoader(const uint8_t* script, uint32_t size, const LoaderFileSource& source,
                            const RamWindow& ram, LoadedFiles& loaded);

} // namespace qemu
