#pragma once

// The later boot phase as far as the log goes, when QEMU was given -kernel: ACPI on, QEMU's ACPI
// tables placed by its linker/loader, the module's event log written into the TPM2 table's log
// area, the kernel, initrd and command line loaded, the zero page and e820 map built, and the
// kernel entered by the 32-bit boot protocol (docs/linux.md).

namespace qemu {

// Whether QEMU holds a kernel to boot (-kernel).
bool LinuxKernelGiven();

// Hands off to the kernel; refuses bad input with "qemurom: error ..." and a platform error.
[[noreturn]] void BootLinux();

} // namespace qemu
