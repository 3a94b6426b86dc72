// verifier: decides whether a machine booted the released firmware, from what the machine sent
// back after its boot and what the verifier holds (docs/linux.md). It prints one line per check
// and the verdict. Exit status: 0 attested, 3 rejected, 1 an input it cannot use.
#include <iostream>

#include <CLI/CLI.hpp>

#include "tools/verifier/attestation.h"
#include "tools/verifier/evidence_files.h"

namespace {

constexpr int kExitAttested = 0;
constexpr int kExitBadInput = 1;
constexpr int kExitRejected = 3;

void PrintVerdict(const verifier::Verdict& verdict) {
  for (const verifier::Check& check : verdict.checks) {
    std::cout << (check.passed ? "ok      " : "FAILED  ") << check.claim << "\n";
    for (const std::string& detail : check.details) {
      std::cout << "          " << detail << "\n";
    }
  }
  std::cout << verifier::VerdictLine(verdict) << "\n";
}

} // namespace

int main(int argc, char** argv) {
  CLI::App app{"verifier: checks a machine's log, PCR values and quote against a ROM's reference"};
  verifier::EvidencePaths paths;
  paths.checkquote = "tpm2_checkquote";
  app.add_option("EVIDENCE", paths.guest_dir,
                 "the folder of what the machine sent back: binary_bios_measurements, "
                 "eventlog.yaml, pcrread.txt, quote.msg, quote.sig, quote.pcrs")
      ->required();
  app.add_option("--rom-log", paths.rom_log, "the event log of the ROM's dump of the boot")
      ->required();
  app.add_option("--reference", paths.reference, "the ROM's reference values (mbsim reference)")
      ->required();
  app.add_option("--ak", paths.ak_public, "the enrolled attestation key's public part (PEM)")
      ->required();
  app.add_option("--nonce", paths.nonce_hex, "the nonce chosen for this boot, in hex")->required();
  app.add_option("--checkquote", paths.checkquote, "the tpm2_checkquote to run");
  CLI11_PARSE(app, argc, argv);
  try {
    const verifier::Verdict verdict = verifier::Verify(verifier::ReadEvidence(paths));
    PrintVerdict(verdict);
    return verdict.Attested() ? kExitAttested : kExitRejected;
  } catch (const std::exception& error) { // mbsim::Error names the file and the place
    std::cerr << "verifier: " << error.what() << "\n";
    return kExitBadInput;
  }
}
