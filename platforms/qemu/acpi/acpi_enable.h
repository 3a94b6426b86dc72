#pragma once

// ACPI on the ICH9 LPC bridge (PCI 00:1f.0): QEMU builds the ACPI tables from its state when the
// guest first reads etc/acpi/tables, and without a PM base and ACPI enabled the FADT has no PM1a
// block, so Linux turns ACPI off and finds no TPM.

namespace qemu {

// Sets PMBASE to 0x600 and turns the ACPI I/O decode on.
void EnableIch9Acpi();

} // namespace qemu
