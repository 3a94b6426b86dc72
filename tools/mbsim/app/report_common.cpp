/*
 * Gives both reports the same wording for passes, boot modes and HOBs.
 */
#include "tools/mbsim/app/report_common.h"

#include "tools/mbsim/app/names.h"

namespace mbsim {

std::string PassName(sim::DispatchPass pass) {
  return pass == sim::DispatchPass::InPlace ? "in place" : "memory";
}

// Any kind other than Normal is reported as an S3 resume.
std::string BootModeName(sim::BootKind kind) {
  return kind == sim::BootKind::Normal ? "normal" : "s3_resume";
}

// A HOB's own name takes precedence over its type number.
std::string HobName(const sim::HobRecord& hob) {
  if (hob.name) {
    return GuidName(*hob.name);
  }
  switch (hob.type) {
  case 0x0001:
    return "PHIT";
  case 0x0002:
    return "memory allocation";
  case 0x0003:
    return "resource descriptor";
  default:
    return "HOB type " + Hex32(hob.type);
  }
}

} // namespace mbsim
