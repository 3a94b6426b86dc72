// The event log of a replay in the two formats the next boot phase hands on: the TCG PC Client
// crypto-agile log in the banks of ActiveHashMask, and the SHA-1 log.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/mbsim/replay/log_replay.h"

namespace mbsim {

// Throws an mbsim::Error at the last boot when a record holds a digest of a bank that
// ActiveHashMask leaves out.
std::vector<uint8_t> CryptoAgileLog(const LogReplay& replay);
std::vector<uint8_t> Sha1Log(const LogReplay& replay);

} // namespace mbsim
