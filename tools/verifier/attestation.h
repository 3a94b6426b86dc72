// The verifier's decision: what a machine sent back after its boot (the log Linux read, its PCR
// values, a quote) beside what the verifier holds (the log of the ROM's own dump, the enrolled
// attestation key's verdict on the quote's signature, the release's reference values). Each check
// proves one link of the chain (docs/linux.md); the machine is attested when all hold.
#pragma once

#include <string>
#include <vector>

#include "tools/mbsim/reference/reference_values.h"
#include "tools/verifier/pcrread_text.h"
#include "tools/verifier/quote_attest.h"

namespace verifier {

struct Evidence {
  Bytes guest_log;     // /sys/kernel/security/tpm0/binary_bios_measurements as the guest read it
  Bytes rom_log;       // the log of the ROM's dump of the same boot
  PcrBanks guest_pcrs; // tpm2_pcrread in the guest, after the log was read
  // tpm2_eventlog's own replay of that log in the guest: the PCRs it extends, by bank.
  PcrBanks eventlog_pcrs;
  QuoteAttest quote;
  Bytes nonce; // the one the host chose for this boot
  // tpm2_checkquote's verdict on the signature with the enrolled key, and what it said.
  bool signature_valid = false;
  std::string signature_message;
  mbsim::ReferenceValues reference;
};

struct Check {
  std::string claim; // what holds when it passes
  bool passed = false;
  std::vector<std::string> details; // why it failed, one line each; or what it compared
};

struct Verdict {
  std::vector<Check> checks;
  bool Attested() const;
};

// The PCR the firmware log leaves to the operating system's measurements (IMA), never compared.
inline constexpr uint32_t kImaPcr = 10;

Verdict Verify(const Evidence& evidence);

// "attested: ..." or "rejected: " and the first failed check's first detail.
std::string VerdictLine(const Verdict& verdict);

} // namespace verifier
