// Writable module-global data. The image keeps it in .data as initialized zeros, so that the file
// holds its bytes and the image runs in place from flash. Host builds gather it in the ELF section
// peim_data so that the simulator can give every dispatch the image's initial bytes, as flash and
// shadowing do.
#pragma once

#if defined(MB_IMAGE_BUILD)
#define PEIM_MODULE_DATA __attribute__((section(".data")))
#else
#define PEIM_MODULE_DATA __attribute__((section("peim_data"), used))
#endif
