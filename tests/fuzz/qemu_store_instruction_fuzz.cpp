// The ROM-write recorder's decoder of plain stores, over any code bytes and registers: a store it
// decodes lies within the bytes given and the longest instruction, writes 1, 2 or 4 bytes, and is
// decoded alike from exactly its own bytes and refused from one byte fewer, so that what follows
// an instruction never changes its length.

#include <cstdint>
#include <cstring>

#include "platforms/qemu/store_instruction.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qemu::GeneralRegisters registers;
  if (size < sizeof(registers)) {
    return 0;
  }
  std::memcpy(&registers, data, sizeof(registers));
  const uint8_t* code = data + sizeof(registers);
  const auto available = static_cast<uint32_t>(size - sizeof(registers));
  qemu::PlainStore store{};
  if (!qemu::DecodePlainStore(code, available, registers, &store)) {
    return 0;
  }
  MB_FUZZ_CHECK(store.Length <= available && store.Length <= qemu::MaxInstructionLength,
                "within the bytes given");
  MB_FUZZ_CHECK(store.Size == 1 || store.Size == 2 || store.Size == 4, "store size");
  qemu::PlainStore again{};
  MB_FUZZ_CHECK(qemu::DecodePlainStore(code, store.Length, registers, &again) &&
                    again.Length == store.Length && again.Address == store.Address &&
                    again.Size == store.Size,
                "decoded alike from its own bytes");
  MB_FUZZ_CHECK(!qemu::DecodePlainStore(code, store.Length - 1, registers, &again),
                "refused from one byte fewer");
  return 0;
}
