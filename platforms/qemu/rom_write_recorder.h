#pragma once

// The ROM-write recorder. Flash drops a write silently, so the platform maps the ROM read-only
// with paging (CR0.WP set, so that supervisor code faults too): each write into the ROM faults,
// is recorded with its address, the faulting instruction and who was running. A plain store is
// then skipped (the flash would drop it anyway), with the plain stores into the ROM that follow
// it, each recorded; any other instruction is let through by single-stepping it with the ROM
// writable.

#include <stdint.h>

namespace qemu {

struct ExceptionFrame;

// Turns paging on with everything identity-mapped and the ROM read-only.
void StartRomWriteRecorder();

// Who the writes that follow are charged to ("platform", or a PEIM's name and place).
void SetRomWriter(const char* name, const char* place);

// Takes a page fault or debug trap of the recorder; false when the exception is not its own.
bool HandleRecorderException(ExceptionFrame& frame);

// The platform writes one byte into the ROM itself, by a skipped and by a single-stepped
// instruction, and checks that the recorder saw each write.
void ProveRecorderSeesWrites();

// Prints "qemurom: rom write <hex address> eip <hex> count <dec> by <writer> <place>".
void PrintRomWrites();

} // namespace qemu
