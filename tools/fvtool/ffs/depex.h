// PEI dependency expressions: the one a PEIM needs for a set of PPIs, and the decoding of one
// for a listing.
#pragma once

#include <string>
#include <vector>

#include "pi/base.h"
#include "tools/fvtool/common/bytes.h"

namespace fvtool {

// PUSH of each PPI, AND joining them, END.
Bytes EncodePeiDepex(const std::vector<pi::Guid>& ppis);

// The opcodes in order, PUSH with the name of its GUID ("PUSH EFI_PEI_PCD_PPI"). Throws for an
// opcode PEI does not define, a truncated GUID, an operator without its operands, or an
// expression that does not end with END leaving one value.
std::vector<std::string> DecodePeiDepex(ByteView expression);

} // namespace fvtool
