// The calling convention of the functions the platform puts into the module's tables (services,
// PPIs, crypto members): cdecl on IA-32, the Microsoft x64 convention on x86-64.
#pragma once

#if defined(__x86_64__)
#define SIM_EFIAPI __attribute__((ms_abi))
#else
#define SIM_EFIAPI
#endif
