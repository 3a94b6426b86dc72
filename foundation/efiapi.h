#pragma once

// The calling convention of a function the core defines for the services table (EFIAPI), which
// pi::EfiApi's pointers call: cdecl on IA-32, the Microsoft x64 convention on x86-64.

#if defined(__x86_64__)
#define FOUNDATION_EFIAPI __attribute__((ms_abi))
#else
#define FOUNDATION_EFIAPI
#endif
