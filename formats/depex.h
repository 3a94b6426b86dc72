#pragma once

// PEI dependency expressions: the walk of their instructions, their validation and their
// evaluation against the installed PPIs. A PEI expression uses PUSH (with its GUID), AND, OR, NOT,
// TRUE, FALSE and END, which comes last and leaves exactly one value.

#include "formats/bytes.h"
#include "formats/error.h"
#include "formats/walk.h"
#include "pi/ffs_sections.h"

namespace formats {

struct DepexInstruction {
  size_t Offset = 0; // of the opcode, in the outermost input
  pi::DepexOpcode Opcode = 0;
  pi::Guid Guid{}; // PUSH's operand
};

// The instructions in order. Refuses an opcode PEI does not define, a PUSH without its whole
// GUID, bytes after END and an expression without END.
class DepexWalk {
public:
  explicit DepexWalk(Bytes expression) : expression_(expression) {}

  bool Next(DepexInstruction& instruction);
  [[nodiscard]] Error TakeError() const { return error_; }

  WalkIterator<DepexWalk, DepexInstruction> begin() {
    return WalkIterator<DepexWalk, DepexInstruction>(*this);
  }
  WalkIterator<DepexWalk, DepexInstruction> end() { return {}; }

private:
  Bytes expression_;
  size_t next_ = 0;
  bool ended_ = false;
  Error error_{};
};

// The most values an expression may hold on its stack.
inline constexpr uint32_t DepexStackCapacity = 64;

// Whether the PPI is installed; context is the evaluator's caller's.
using PpiInstalled = bool (*)(const pi::Guid& ppi, const void* context);

// The walk's refusals, and an operator without its operands, END leaving other than one value, or
// more than DepexStackCapacity values.
Error ValidatePeiDepex(Bytes expression);

// The value of a valid expression, each PUSH asking installed; a malformed expression is refused
// as ValidatePeiDepex refuses it, before installed is asked anything.
Result<bool> EvaluatePeiDepex(Bytes expression, PpiInstalled installed, const void* context);

} // namespace formats
