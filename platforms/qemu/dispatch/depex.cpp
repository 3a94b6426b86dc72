/*
 * Evaluates a postfix boolean expression on a small stack: PUSH adds whether its PPI is installed,
 * the operators combine the top entries, and END answers the value left.
 */
#include "platforms/qemu/dispatch/depex.h"

#include "pi/ffs_sections.h"
#include "platforms/qemu/foundation/ppi_database.h"
#include "platforms/qemu/memory_helpers.h"

namespace qemu {

DepexResult EvaluateDepex(const uint8_t* depex, uint32_t size, const PpiDatabase& ppis) {
  constexpr uint32_t StackCapacity = 16;
  bool stack[StackCapacity];
  uint32_t depth = 0;
  uint32_t at = 0;
  while (at < size) {
    pi::DepexOpcode opcode = depex[at++];
    switch (opcode) {
    case pi::EFI_DEP_PUSH: {
      // at never exceeds size here, so the subtraction cannot wrap, and a truncated GUID is caught
      // before the copy.
      if (size - at < sizeof(pi::Guid) || depth == StackCapacity) {
        return DepexResult::Malformed;
      }
      pi::Guid guid;
      // Copied out because a GUID that follows a one-byte opcode may be unaligned.
      memcpy(&guid, depex + at, sizeof(guid));
      at += sizeof(guid);
      void* ppi = nullptr;
      stack[depth++] = !pi::IsError(ppis.Locate(&guid, 0, nullptr, &ppi));
      break;
    }
    case pi::EFI_DEP_AND:
    case pi::EFI_DEP_OR:
      if (depth < 2) {
        return DepexResult::Malformed;
      }
      --depth;
      stack[depth - 1] = opcode == pi::EFI_DEP_AND ? (stack[depth - 1] && stack[depth])
                                                   : (stack[depth - 1] || stack[depth]);
      break;
    case pi::EFI_DEP_NOT:
      if (depth < 1) {
        return DepexResult::Malformed;
      }
      stack[depth - 1] = !stack[depth - 1];
      break;
    case pi::EFI_DEP_TRUE:
    case pi::EFI_DEP_FALSE:
      if (depth == StackCapacity) {
        return DepexResult::Malformed;
      }
      stack[depth++] = opcode == pi::EFI_DEP_TRUE;
      break;
    case pi::EFI_DEP_END:
      // END must be the last byte and must find exactly one value. PUSH A, PUSH B, AND, END takes
      // 17 + 17 + 1 + 1 = 36 bytes and ends at depth 1.
      if (depth != 1 || at != size) {
        return DepexResult::Malformed;
      }
      return stack[0] ? DepexResult::Satisfied : DepexResult::Unsatisfied;
    default:
      // BEFORE, AFTER and SOR have no meaning in a PEI dependency expression.
      return DepexResult::Malformed;
    }
  }
  // Reached when the bytes run out without END, which includes an empty expression.
  return DepexResult::Malformed;
}

} // namespace qemu
