#pragma once

// The TPM2 ACPI table the loader placed, found from the RSDP through the RSDT or XSDT, and the
// log area it names: the Log Area Minimum Length (LAML) bytes at the Log Area Start Address
// (LASA), which must lie within one of the loader's files.

#include <stdint.h>

#include "platforms/qemu/acpi/table_loader.h"
#include "platforms/qemu/handoff/handoff_error.h"

namespace qemu {

inline constexpr const char* RsdpFile = "etc/acpi/rsdp";

struct LogArea {
  uint8_t* Bytes = nullptr; // null: the tables have no TPM2 table, no log is handed on
  uint32_t Address = 0;     // LASA
  uint32_t Size = 0;        // LAML
};

// Refuses tables that do not read (an RSDP or table outside the loader's files, a TPM2 table too
// short for its log fields) and a log area outside the loader's files.
HandoffError FindLogArea(const LoadedFiles& loaded, LogArea& area);

} // namespace qemu
