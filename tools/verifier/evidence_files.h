// Reading the verifier's inputs from their files: the machine's files in its evidence folder
// (what the guest sent back: docs/linux.md names them), the ROM dump's log, the reference values,
// and tpm2_checkquote's verdict on the signature. Every file it cannot use is an error naming it.
#pragma once

#include <string>

#include "tools/verifier/attestation.h"

namespace verifier {

struct EvidencePaths {
  // binary_bios_measurements, eventlog.yaml, pcrread.txt, quote.msg, quote.sig, quote.pcrs
  std::string guest_dir;
  std::string rom_log;    // the crypto-agile log of the ROM's dump (mbsim hobs --eventlog)
  std::string reference;  // the reference-values file (mbsim reference)
  std::string ak_public;  // the enrolled attestation key's public part (PEM)
  std::string nonce_hex;  // the nonce the host chose
  std::string checkquote; // the tpm2_checkquote to run
};

// Throws mbsim::Error naming the file that cannot be read or is not of its format.
Evidence ReadEvidence(const EvidencePaths& paths);

} // namespace verifier
