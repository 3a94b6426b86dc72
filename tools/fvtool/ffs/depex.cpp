/*
 * Writes and prints PEI dependency expressions, which are postfix: operands are pushed before the
 * operator that combines them.
 */
#include "tools/fvtool/ffs/depex.h"

#include "formats/depex.h"
#include "pi/ffs_sections.h"
#include "tools/fvtool/common/guid_text.h"

namespace fvtool {

Bytes EncodePeiDepex(const std::vector<pi::Guid>& ppis) {
  Bytes expression;
  for (size_t i = 0; i < ppis.size(); ++i) {
    expression.push_back(pi::EFI_DEP_PUSH);
    Append(expression, ppis[i]);
    // From the second PPI on, AND follows each push at once, so no more than two values are
    // stacked: three PPIs give PUSH PUSH AND PUSH AND.
    if (i > 0) {
      expression.push_back(pi::EFI_DEP_AND);
    }
  }
  // With no PPIs, END alone would leave no value; TRUE supplies the one result.
  if (ppis.empty()) {
    expression.push_back(pi::EFI_DEP_TRUE);
  }
  expression.push_back(pi::EFI_DEP_END);
  return expression;
}

namespace {

std::string OpcodeText(const formats::DepexInstruction& instruction) {
  switch (instruction.Opcode) {
  case pi::EFI_DEP_PUSH:
    return "PUSH " + GuidName(instruction.Guid);
  case pi::EFI_DEP_AND:
    return "AND";
  case pi::EFI_DEP_OR:
    return "OR";
  case pi::EFI_DEP_NOT:
    return "NOT";
  case pi::EFI_DEP_TRUE:
    return "TRUE";
  case pi::EFI_DEP_FALSE:
    return "FALSE";
  // DecodePeiDepex validates first, so END is the opcode left for this case.
  default:
    return "END";
  }
}

} // namespace

std::vector<std::string> DecodePeiDepex(ByteView expression) {
  // The loop below reports no errors of its own, so the whole expression is validated before the
  // walk.
  Check(formats::ValidatePeiDepex(AsInput(expression)));
  std::vector<std::string> opcodes;
  formats::DepexWalk walk(AsInput(expression));
  for (const formats::DepexInstruction& instruction : walk) {
    opcodes.push_back(OpcodeText(instruction));
  }
  return opcodes;
}

} // namespace fvtool
