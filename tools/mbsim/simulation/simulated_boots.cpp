/*
 * Copies the results of simulated boot attempts into dumped-boot records, one for each attempt and
 * in the same order, so that an index means the same attempt in both lists.
 */
#include "tools/mbsim/simulation/simulated_boots.h"

#include "pi/config_tokens.h"
#include "sim/board/token_values.h"
#include "tools/mbsim/dump/hob_list_layout.h"

namespace mbsim {

namespace {

DumpedBoot DumpedBootOf(const sim::BootResult& attempt, bool last) {
  DumpedBoot boot;
  boot.number = static_cast<unsigned>(attempt.boot + 1);
  // Any kind of boot other than an S3 resume is reported as a full configuration.
  boot.boot_mode = attempt.kind == sim::BootKind::S3Resume ? pi::BOOT_ON_S3_RESUME
                                                           : pi::BOOT_WITH_FULL_CONFIGURATION;
  for (const sim::DispatchRecord& dispatch : attempt.dispatches) {
    if (dispatch.status) { // a dispatch that reset the platform never returned
      boot.dispatches.push_back({kModuleUiName, dispatch.pass, *dispatch.status, 0});
    }
  }
  for (const sim::StatusCodeRecord& code : attempt.status_codes) {
    boot.status_codes.push_back({code.type, code.value, code.instance});
  }
  for (const pi::tokens::ConfigToken& token : pi::tokens::AllTokens) {
    // A token that holds a GUID pointer has no number to record, so it gets no entry in the map.
    if (token.Width != pi::tokens::TokenWidth::GuidPointer) {
      boot.tokens[token.Number] = sim::NumericToken(attempt.tokens, token);
    }
  }
  boot.tpm_device_instance = attempt.tokens.tpm_device_instance;
  boot.hob_list = HobListOf(attempt.hobs);
  // Of two attempts that both ended by a reset, the first gets no end code and the second gets 0.
  if (!attempt.ended_by_reset || last) {
    boot.end_code = 0;
  }
  return boot;
}

} // namespace

std::vector<DumpedBoot> DumpedBoots(const std::vector<sim::BootResult>& attempts) {
  std::vector<DumpedBoot> boots;
  for (size_t i = 0; i < attempts.size(); ++i) {
    boots.push_back(DumpedBootOf(attempts[i], i + 1 == attempts.size()));
  }
  return boots;
}

} // namespace mbsim
