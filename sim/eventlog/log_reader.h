// Reading a TCG PC Client crypto-agile log, whether mbsim wrote it or a real machine did (the
// form of /sys/kernel/security/tpm0/binary_bios_measurements).
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "sim/eventlog/event.h"
#include "sim/eventlog/spec_id_event.h"

namespace eventlog {

struct CryptoAgileLog {
  Sha1Event header; // the first event, which carries spec_id
  SpecIdEvent spec_id;
  std::vector<Event> events; // every TCG_PCR_EVENT2 after it, in log order
};

// Digest sizes come from the Spec ID event, so algorithms unknown to the tool are read as well.
// Throws EventLogError naming context, the offset in the log and what is wrong.
CryptoAgileLog ReadCryptoAgileLog(std::span<const uint8_t> log, const std::string& context);

// Throws EventLogError naming the file, also when it cannot be read.
CryptoAgileLog ReadCryptoAgileLogFile(const std::filesystem::path& path);

} // namespace eventlog
