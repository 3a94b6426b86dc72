/*
 * Decodes one instruction from raw bytes and answers its length, the address it writes and how
 * many bytes it writes, if it is one of the accepted MOV forms. One cursor walks the bytes in
 * encoding order: prefixes, opcode, ModRM, SIB, displacement, immediate. Its final position is
 * therefore the instruction's length, so every byte must be consumed even when its value is not
 * needed. The address is computed from the register values the caller passes in, and the target
 * memory is not touched.
 */
#include "platforms/qemu/store_instruction.h"

namespace qemu {
namespace {

constexpr uint8_t OperandSizePrefix = 0x66;
// Segments taken to have base 0, so these prefixes add to the length but leave the address alone.
// The FS and GS prefixes are not listed: they end the prefix loop as if they were opcodes and are
// refused by the switch.
constexpr uint8_t FlatSegmentPrefixes[] = {0x26, 0x2E, 0x36, 0x3E};
constexpr uint8_t MovStoreByte = 0x88;
constexpr uint8_t MovStore = 0x89;
constexpr uint8_t MovStoreImmediateByte = 0xC6;
constexpr uint8_t MovStoreImmediate = 0xC7;
constexpr uint8_t MovStoreOffsetByte = 0xA2;
constexpr uint8_t MovStoreOffset = 0xA3;
constexpr uint8_t ModRegister = 3;
constexpr uint8_t RmSib = 4;
constexpr uint8_t RmDisplacementOnly = 5;
constexpr uint8_t SibNoIndex = 4;
constexpr uint8_t SibNoBase = 5;

bool IsFlatSegmentPrefix(uint8_t byte) {
  for (uint8_t prefix : FlatSegmentPrefixes) {
    if (byte == prefix) {
      return true;
    }
  }
  return false;
}

// Reads the instruction's bytes in order, refusing to read past what is available.
class Cursor {
public:
  Cursor(const uint8_t* code, uint32_t available) : code_(code), available_(available) {}

  bool Byte(uint8_t* value) {
    if (used_ == available_) {
      return false;
    }
    *value = code_[used_++];
    return true;
  }

  // A little-endian value of size bytes (1, 2 or 4), sign-extended when size is 1.
  bool Value(uint32_t size, uint32_t* value) {
    // Size 0 reads nothing and gives 0, so an operand without a displacement takes the same path
    // as the others.
    uint32_t result = 0;
    for (uint32_t i = 0; i < size; ++i) {
      uint8_t byte;
      if (!Byte(&byte)) {
        return false;
      }
      result |= uint32_t{byte} << (8 * i);
    }
    *value = size == 1 ? static_cast<uint32_t>(static_cast<int8_t>(result)) : result;
    return true;
  }

  bool Skip(uint32_t size) {
    uint32_t ignored;
    return Value(size, &ignored);
  }

  uint32_t Used() const { return used_; }

private:
  const uint8_t* code_;
  uint32_t available_;
  uint32_t used_ = 0;
};

// The memory operand of a ModRM byte in 32-bit addressing: its effective address. False for a
// register operand.
bool MemoryOperand(Cursor& cursor, uint8_t modrm, const GeneralRegisters& registers,
                   uint32_t* address) {
  const uint8_t mod = modrm >> 6;
  const uint8_t rm = modrm & 7;
  if (mod == ModRegister) {
    return false;
  }
  uint32_t base = 0;
  bool absolute = false;
  if (rm == RmSib) {
    uint8_t sib;
    if (!cursor.Byte(&sib)) {
      return false;
    }
    const uint8_t scale = sib >> 6;
    const uint8_t index = (sib >> 3) & 7;
    const uint8_t sibBase = sib & 7;
    if (index != SibNoIndex) {
      // SIB byte 8B holds scale 2, index 1 and base 3, which gives EBX + (ECX << 2).
      base += registers.Value[index] << scale;
    }
    // Base 5 means EBP only when mod is 1 or 2; with mod 0 it means no base register and a 4-byte
    // displacement.
    if (sibBase == SibNoBase && mod == 0) {
      absolute = true;
    } else {
      base += registers.Value[sibBase];
    }
  } else if (rm == RmDisplacementOnly && mod == 0) {
    absolute = true;
  } else {
    base = registers.Value[rm];
  }
  const uint32_t displacementSize = absolute || mod == 2 ? 4 : mod == 1 ? 1 : 0;
  uint32_t displacement = 0;
  if (!cursor.Value(displacementSize, &displacement)) {
    return false;
  }
  *address = base + displacement;
  return true;
}

} // namespace

bool DecodePlainStore(const uint8_t* code, uint32_t available, const GeneralRegisters& registers,
                      PlainStore* store) {
  // The cap also ends the prefix loop below: 15 prefixes in a row exhaust the cursor and the
  // decode fails.
  Cursor cursor(code, available < MaxInstructionLength ? available : MaxInstructionLength);
  uint32_t wordSize = 4;
  uint8_t opcode;
  for (;;) {
    if (!cursor.Byte(&opcode)) {
      return false;
    }
    if (opcode == OperandSizePrefix) {
      wordSize = 2;
    } else if (!IsFlatSegmentPrefix(opcode)) {
      break;
    }
  }
  uint32_t size;
  uint32_t address;
  switch (opcode) {
  case MovStoreOffsetByte:
  case MovStoreOffset:
    size = opcode == MovStoreOffsetByte ? 1 : wordSize;
    if (!cursor.Value(4, &address)) {
      return false;
    }
    break;
  case MovStoreByte:
  case MovStore:
  case MovStoreImmediateByte:
  case MovStoreImmediate: {
    const bool byteStore = opcode == MovStoreByte || opcode == MovStoreImmediateByte;
    const bool immediate = opcode == MovStoreImmediateByte || opcode == MovStoreImmediate;
    size = byteStore ? 1 : wordSize;
    uint8_t modrm;
    // For C6 and C7 the reg field extends the opcode and must be 0. The immediate comes after the
    // displacement, so it is skipped last, just to be counted. Example: 88 46 FC has mod 1 and rm
    // 6, so it writes 1 byte at ESI - 4 and is 3 bytes long.
    if (!cursor.Byte(&modrm) || (immediate && ((modrm >> 3) & 7) != 0) ||
        !MemoryOperand(cursor, modrm, registers, &address) || (immediate && !cursor.Skip(size))) {
      return false;
    }
    break;
  }
  default:
    return false;
  }
  *store = {cursor.Used(), address, size};
  return true;
}

} // namespace qemu
