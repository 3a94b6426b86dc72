// The module's TPM commands, run one after another on whatever platform a harness built, each
// judged against the response bytes the TPM side delivered for it: a response that is not a valid
// TPM 2.0 answer is never reported as success. Valid: tag TPM_ST_NO_SESSIONS or TPM_ST_SESSIONS,
// responseSize at least 10 and no more than the bytes delivered, every parameter the module reads
// inside responseSize, and a success code where the module judges the code. A command that fails
// once sent is a device error, but TPM2_Startup, whose EFI_UNSUPPORTED needs the TPM 1.2 tag with
// a code other than TPM_FAIL; a failed bank query knows no bank.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace fuzz {

// The response bytes delivered for the command just run (empty when none was delivered).
using DeliveredResponse = std::function<std::vector<uint8_t>()>;
// Called before each command, so that the harness can mark where its record of the exchange
// starts.
using BeforeCommand = std::function<void()>;

void RunAndJudgeEveryCommand(const BeforeCommand& before, const DeliveredResponse& delivered);

} // namespace fuzz
