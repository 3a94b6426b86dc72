// Writable module-global data. Host builds gather it in the ELF section peim_data so that the
// simulator can give every dispatch the image's initial bytes, as flash and shadowing do.
#pragma once

#if defined(MB_IMAGE_BUILD)
#define PEIM_MODULE_DATA
#else
#define PEIM_MODULE_DATA __attribute__((section("peim_data"), used))
#endif
