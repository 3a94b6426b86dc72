#pragma once

// The TCG PC Client event logs as the next boot phase hands them on, written into a buffer the
// caller provides: TCG_PCR_EVENT records (the SHA-1 log), TCG_PCR_EVENT2 records, and the
// crypto-agile log, which starts with a TCG_PCR_EVENT carrying the "Spec ID Event03" structure
// that declares the log's algorithms. Little-endian, no gaps, no alignment. A record that does not
// fit is not written at all.

#include "formats/error.h"
#include "pi/tcg_event.h"
#include "pi/tpm_algorithms.h"

namespace formats {

// TCG_PCR_EVENT: a SHA-1 digest.
struct PcrEvent {
  uint32_t PcrIndex = 0;
  pi::TCG_EVENTTYPE EventType = 0;
  const uint8_t* Sha1Digest = nullptr; // pi::Sha1DigestSize bytes; null: zeros
  const uint8_t* Event = nullptr;
  uint32_t EventSize = 0;
};

struct TaggedDigest {
  pi::TPM_ALG_ID AlgorithmId = 0;
  const uint8_t* Digest = nullptr;
  uint32_t Size = 0;
};

// TCG_PCR_EVENT2: a packed digest list of the given digests, in their order.
struct PcrEvent2 {
  uint32_t PcrIndex = 0;
  pi::TCG_EVENTTYPE EventType = 0;
  const TaggedDigest* Digests = nullptr;
  uint32_t DigestCount = 0;
  const uint8_t* Event = nullptr;
  uint32_t EventSize = 0;
};

uint64_t RecordSize(const PcrEvent& event);
uint64_t RecordSize(const PcrEvent2& event);
// The first record of a crypto-agile log declaring the banks of the mask.
uint64_t SpecIdEventSize(pi::BankMask banks);

// Appends records as they are given.
class EventLogWriter {
public:
  EventLogWriter(uint8_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  Error Write(const PcrEvent& event);
  Error Write(const PcrEvent2& event);
  size_t Size() const { return size_; }

private:
  bool Reserve(uint64_t size);
  void Put(const void* bytes, size_t length);
  void Put32(uint32_t value);

  uint8_t* buffer_;
  size_t capacity_;
  size_t size_ = 0;
};

// The crypto-agile log: Begin writes the Spec ID event, which declares the banks of the mask (bits
// without a bank ignored) in bank-bit order, for 32-bit UINTN firmware (the IA-32 PEI phase).
// Every record after it may carry only digests of those banks, each of its algorithm's size.
class CryptoAgileLogWriter {
public:
  CryptoAgileLogWriter(uint8_t* buffer, size_t capacity) : writer_(buffer, capacity) {}

  Error Begin(pi::BankMask banks);
  Error Write(const PcrEvent2& event);
  size_t Size() const { return writer_.Size(); }

private:
  EventLogWriter writer_;
  pi::BankMask banks_ = 0;
  bool begun_ = false;
};

} // namespace formats
