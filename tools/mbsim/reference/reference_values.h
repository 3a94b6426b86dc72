// Reference values of a firmware release, as an attestation server holds them: per PCR bank, the
// values PCRs 0 to 7 must have after the boot and the events of the log that produce them, so
// that a PCR that differs is explained by the first event whose digest differs. mbsim writes them
// from a simulated boot of the ROM file (reference_command.h); the verifier derives the same
// shape from the log a booted machine read and compares the two.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/eventlog/event.h"
#include "sim/eventlog/log_reader.h"

namespace mbsim {

// The platform-firmware PCRs a reference fixes: 0 to 7.
inline constexpr uint32_t kReferencePcrCount = 8;

// An event of the log that touches one of PCRs 0 to 7, with the digest of one bank.
struct ReferenceEvent {
  size_t number = 0; // in the log, counted from 1 after the Spec ID event
  uint32_t pcr = 0;
  uint32_t type = 0;
  eventlog::Bytes digest; // of this bank; empty when the event carries none for it
  eventlog::Bytes data;
  bool operator==(const ReferenceEvent&) const = default;
};

struct ReferenceBank {
  uint16_t algorithm = 0;
  std::map<uint32_t, eventlog::Bytes> pcrs; // every PCR 0 to 7
  std::vector<ReferenceEvent> events;       // in log order
  bool operator==(const ReferenceBank&) const = default;
};

struct ReferenceValues {
  std::string rom; // the ROM file's name as it was given
  eventlog::Bytes rom_sha256;
  std::string scenario;             // the platform configuration's scenario file; empty: built in
  std::vector<ReferenceBank> banks; // in the log's bank order
  bool operator==(const ReferenceValues&) const = default;
};

// Banks and events of a log, replayed: every bank the Spec ID event declares and the tool can
// hash. Throws mbsim::Error when the log does not replay (a malformed log).
std::vector<ReferenceBank> ReferenceBanksOfLog(const eventlog::CryptoAgileLog& log);

// Why the bank's events do not replay to its PCR values ("its events give PCR 0 ..."), or nothing
// when they do: a reference whose events disagree with its values explains nothing.
std::optional<std::string> InconsistencyOf(const ReferenceBank& bank);

// A PCR of one bank that differs from its reference, and why.
struct ReferenceMismatch {
  uint16_t algorithm = 0;
  uint32_t pcr = 0;
  eventlog::Bytes expected;
  eventlog::Bytes actual;
  // The first event of this PCR that differs from the reference's event at its place (its type
  // or its digest), or that one side has and the other lacks.
  std::optional<ReferenceEvent> event;          // the log's, when it has one there
  std::optional<ReferenceEvent> expected_event; // the reference's, when it has one there
};

// Compares the banks of a log with the reference's: a bank of the reference the log lacks gives
// a mismatch of each of its PCRs with an empty actual value.
std::vector<ReferenceMismatch> CompareWithReference(const std::vector<ReferenceBank>& reference,
                                                    const std::vector<ReferenceBank>& actual);

// One line: "PCR 0 (sha256): event 2 EV_S_CRTM_VERSION has digest 1a2b3c4d.., the reference's
// event 2 EV_S_CRTM_VERSION has 5e6f7a8b..".
std::string DescribeMismatch(const ReferenceMismatch& mismatch);

} // namespace mbsim
