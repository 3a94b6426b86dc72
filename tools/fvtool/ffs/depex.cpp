#include "tools/fvtool/ffs/depex.h"

#include "pi/ffs_sections.h"
#include "tools/fvtool/common/guid_text.h"

namespace fvtool {

Bytes EncodePeiDepex(const std::vector<pi::Guid>& ppis) {
  Bytes expression;
  for (size_t i = 0; i < ppis.size(); ++i) {
    expression.push_back(pi::EFI_DEP_PUSH);
    Append(expression, ppis[i]);
    if (i > 0) {
      expression.push_back(pi::EFI_DEP_AND);
    }
  }
  if (ppis.empty()) {
    expression.push_back(pi::EFI_DEP_TRUE);
  }
  expression.push_back(pi::EFI_DEP_END);
  return expression;
}

std::vector<std::string> DecodePeiDepex(ByteView expression) {
  std::vector<std::string> opcodes;
  size_t depth = 0;
  auto pop = [&](size_t operands, const char* name) {
    if (depth < operands) {
      throw FormatError(std::string("dependency expression: ") + name + " without its operands");
    }
    depth -= operands;
  };
  for (size_t offset = 0; offset < expression.size(); ++offset) {
    const uint8_t opcode = expression[offset];
    switch (opcode) {
    case pi::EFI_DEP_PUSH:
      opcodes.push_back("PUSH " + GuidName(ReadAt<pi::Guid>(expression, offset + 1,
                                                            "dependency expression GUID")));
      offset += sizeof(pi::Guid);
      ++depth;
      break;
    case pi::EFI_DEP_TRUE:
    case pi::EFI_DEP_FALSE:
      opcodes.push_back(opcode == pi::EFI_DEP_TRUE ? "TRUE" : "FALSE");
      ++depth;
      break;
    case pi::EFI_DEP_AND:
    case pi::EFI_DEP_OR:
      opcodes.push_back(opcode == pi::EFI_DEP_AND ? "AND" : "OR");
      pop(2, opcodes.back().c_str());
      ++depth;
      break;
    case pi::EFI_DEP_NOT:
      opcodes.push_back("NOT");
      pop(1, "NOT");
      ++depth;
      break;
    case pi::EFI_DEP_END:
      opcodes.push_back("END");
      if (offset + 1 != expression.size()) {
        throw FormatError("dependency expression: bytes after END");
      }
      if (depth != 1) {
        throw FormatError("dependency expression: END leaves " + std::to_string(depth) +
                          " values instead of one");
      }
      return opcodes;
    default:
      throw FormatError("dependency expression: opcode " + Hex(opcode) + " at offset " +
                        Hex(offset) + " is not a PEI opcode");
    }
  }
  throw FormatError("dependency expression does not end with END");
}

} // namespace fvtool
