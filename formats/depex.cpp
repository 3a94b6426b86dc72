/*
 * Evaluates a postfix expression on a stack of bits. DepexWalk decodes one instruction at a time
 * and checks the encoding, while Run checks what each instruction does to the stack. Validation is
 * a Run without a callback, and evaluation is that same Run followed by a second one that asks the
 * callback.
 */
#include "formats/depex.h"

namespace formats {
namespace {

// Runs the expression on a stack of bits; installed null answers every PUSH with false.
Result<bool> Run(Bytes expression, PpiInstalled installed, const void* context) {
  uint64_t stack = 0; // the top value in bit 0
  uint32_t depth = 0;
  DepexWalk walk(expression);
  for (const DepexInstruction& instruction : walk) {
    switch (instruction.Opcode) {
    case pi::EFI_DEP_PUSH:
    case pi::EFI_DEP_TRUE:
    case pi::EFI_DEP_FALSE: {
      // The stack is one 64-bit word, so another push at full depth would shift the bottom value
      // out.
      if (depth == DepexStackCapacity) {
        return Error{instruction.Offset, "dependency expression holds too many values"};
      }
      bool value = instruction.Opcode == pi::EFI_DEP_TRUE;
      if (instruction.Opcode == pi::EFI_DEP_PUSH && installed != nullptr) {
        value = installed(instruction.Guid, context);
      }
      stack = stack << 1 | (value ? 1 : 0);
      ++depth;
      break;
    }
    case pi::EFI_DEP_AND:
    case pi::EFI_DEP_OR: {
      if (depth < 2) {
        return Error{instruction.Offset, "dependency expression: AND or OR without two operands"};
      }
      // Pops the top bit and merges it into the new bit 0, leaving the deeper values alone. From
      // stack 101 in binary, top is 1 and the rest is 10: AND gives 10, OR gives 11.
      const uint64_t top = stack & 1;
      stack >>= 1;
      stack = (stack & ~uint64_t{1}) |
              (instruction.Opcode == pi::EFI_DEP_AND ? (stack & top) : ((stack | top) & 1));
      --depth;
      break;
    }
    case pi::EFI_DEP_NOT:
      if (depth < 1) {
        return Error{instruction.Offset, "dependency expression: NOT without its operand"};
      }
      stack ^= 1;
      break;
    case pi::EFI_DEP_END:
      // Run does not leave the loop here: the walk has already marked itself ended, so its next
      // call returns false.
      if (depth != 1) {
        return Error{instruction.Offset,
                     "dependency expression: END does not leave exactly one value"};
      }
      break;
    }
  }
  // The loop ends in the same way after END and after a refusal by the walk, so the error has to
  // be taken before bit 0 counts as the result.
  if (Error error = walk.TakeError()) {
    return error;
  }
  return (stack & 1) != 0;
}

} // namespace

bool DepexWalk::Next(DepexInstruction& instruction) {
  if (ended_) {
    return false;
  }
  // Set ahead of the checks so that each early return leaves the walk ended; only an instruction
  // that has a successor clears it again at the bottom. END returns true with it still set.
  ended_ = true;
  // Catches an empty expression as well as one whose last instruction is not END.
  if (next_ >= expression_.Size) {
    error_ = {expression_.At(next_), "dependency expression does not end with END"};
    return false;
  }
  const size_t at = next_;
  instruction = {expression_.At(at), expression_.Data[at], {}};
  switch (instruction.Opcode) {
  case pi::EFI_DEP_PUSH:
    if (!ReadAt(expression_, at + 1, instruction.Guid)) {
      error_ = {expression_.At(at), "dependency expression: PUSH without its whole GUID"};
      return false;
    }
    // A PUSH takes 17 bytes, its opcode and a 16-byte GUID, so one at offset 0 puts the next
    // opcode at 17.
    next_ = at + 1 + sizeof(pi::Guid);
    break;
  case pi::EFI_DEP_AND:
  case pi::EFI_DEP_OR:
  case pi::EFI_DEP_NOT:
  case pi::EFI_DEP_TRUE:
  case pi::EFI_DEP_FALSE:
    next_ = at + 1;
    break;
  case pi::EFI_DEP_END:
    if (at + 1 != expression_.Size) {
      error_ = {expression_.At(at + 1), "dependency expression has bytes after END"};
      return false;
    }
    return true; // the last instruction
  default:
    error_ = {expression_.At(at), "dependency expression opcode is not a PEI opcode"};
    return false;
  }
  ended_ = false;
  return true;
}

Error ValidatePeiDepex(Bytes expression) {
  const Result<bool> run = Run(expression, nullptr, nullptr);
  return run.Ok() ? Error{} : run.Failure();
}

Result<bool> EvaluatePeiDepex(Bytes expression, PpiInstalled installed, const void* context) {
  // The whole expression is checked first because Run calls installed as it goes and would
  // otherwise have asked it about early PUSHes before meeting a later fault.
  if (Error error = ValidatePeiDepex(expression)) {
    return error;
  }
  return Run(expression, installed, context);
}

} // namespace formats
