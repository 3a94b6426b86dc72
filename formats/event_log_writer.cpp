/*
 * Serialises event records by appending them to the caller's buffer, with size_ marking the end of
 * what is written. Each Write works out the full record size and compares it with the space left
 * before storing anything, so the Put helpers do no checks of their own. CryptoAgileLogWriter
 * wraps that writer and adds an order: Begin has to succeed before Write accepts a record, and the
 * banks it declared then limit the digests.
 */
#include "formats/event_log_writer.h"

namespace formats {
namespace {

constexpr uint8_t SpecIdSignature[16] = {'S', 'p', 'e', 'c', ' ', 'I', 'D', ' ',
                                         'E', 'v', 'e', 'n', 't', '0', '3', 0};
// TCG_EfiSpecIDEvent: signature, platformClass, specVersionMinor, specVersionMajor, specErrata,
// uintnSize, numberOfAlgorithms, the algorithms, vendorInfoSize (no vendor information).
constexpr uint8_t SpecVersionMinor = 0;
constexpr uint8_t SpecVersionMajor = 2;
constexpr uint8_t SpecErrata = 2;
constexpr uint8_t UintnSize32 = 1;
// Comes to 29 bytes: the signature's 16, platformClass, the four single-byte fields together,
// numberOfAlgorithms, and vendorInfoSize.
constexpr uint32_t SpecIdFixedSize = sizeof(SpecIdSignature) + 4 + 4 + 4 + 1;
constexpr uint32_t AlgorithmEntrySize = 4; // algorithmId, digestSize

// Uses the same test as the loop in Begin, so the stored count matches the entries that follow it.
uint32_t BankCount(pi::BankMask banks) {
  uint32_t count = 0;
  for (const pi::HashAlgorithm& algorithm : pi::HashAlgorithms) {
    count += (banks & algorithm.Bank) != 0 ? 1 : 0;
  }
  return count;
}

// Stores byte by byte, which fixes the order whatever the host's and needs no alignment: 0x000B in
// width 2 becomes 0B 00.
void StoreLe(uint8_t* at, uint32_t value, uint32_t width) {
  for (uint32_t i = 0; i < width; ++i) {
    at[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

} // namespace

uint64_t RecordSize(const PcrEvent& event) {
  return sizeof(pi::TCG_PCR_EVENT_HDR) + uint64_t{event.EventSize};
}

// The four fixed fields are the PCR index, the event type, the digest count and the event size.
// With one SHA-256 digest and 10 bytes of event data the record takes 16 + 2 + 32 + 10 = 60 bytes.
// The sum is 64-bit because an EventSize near the 32-bit limit would wrap.
uint64_t RecordSize(const PcrEvent2& event) {
  uint64_t size = 4 + 4 + 4 + 4 + uint64_t{event.EventSize};
  for (uint32_t i = 0; i < event.DigestCount; ++i) {
    size += sizeof(pi::TPM_ALG_ID) + uint64_t{event.Digests[i].Size};
  }
  return size;
}

uint64_t SpecIdEventSize(pi::BankMask banks) {
  return sizeof(pi::TCG_PCR_EVENT_HDR) + SpecIdFixedSize + BankCount(banks) * AlgorithmEntrySize;
}

bool EventLogWriter::Reserve(uint64_t size) {
  // Only a test; size_ does not move. It never exceeds capacity_, so the subtraction cannot wrap,
  // whereas adding size to size_ could.
  return size <= capacity_ - size_;
}

void EventLogWriter::Put(const void* bytes, size_t length) {
  // An event without data may have a null pointer, which memcpy must not be given even for a
  // length of zero.
  if (length != 0) {
    __builtin_memcpy(buffer_ + size_, bytes, length);
  }
  size_ += length;
}

void EventLogWriter::Put32(uint32_t value) {
  StoreLe(buffer_ + size_, value, 4);
  size_ += 4;
}

Error EventLogWriter::Write(const PcrEvent& event) {
  if (!Reserve(RecordSize(event))) {
    return {size_, "event log buffer cannot hold the record"};
  }
  Put32(event.PcrIndex);
  Put32(event.EventType);
  if (event.Sha1Digest != nullptr) {
    Put(event.Sha1Digest, pi::Sha1DigestSize);
  } else {
    __builtin_memset(buffer_ + size_, 0, pi::Sha1DigestSize);
    size_ += pi::Sha1DigestSize;
  }
  Put32(event.EventSize);
  Put(event.Event, event.EventSize);
  return {};
}

Error EventLogWriter::Write(const PcrEvent2& event) {
  // On refusal the error's offset is where the record would have started, and size_ is unchanged.
  // The stores below must add up to exactly what RecordSize counted.
  if (!Reserve(RecordSize(event))) {
    return {size_, "event log buffer cannot hold the record"};
  }
  Put32(event.PcrIndex);
  Put32(event.EventType);
  Put32(event.DigestCount);
  for (uint32_t i = 0; i < event.DigestCount; ++i) {
    StoreLe(buffer_ + size_, event.Digests[i].AlgorithmId, sizeof(pi::TPM_ALG_ID));
    size_ += sizeof(pi::TPM_ALG_ID);
    Put(event.Digests[i].Digest, event.Digests[i].Size);
  }
  Put32(event.EventSize);
  Put(event.Event, event.EventSize);
  return {};
}

Error CryptoAgileLogWriter::Begin(pi::BankMask banks) {
  if (begun_) {
    return {writer_.Size(), "crypto-agile log has its Spec ID event already"};
  }
  // Has room for an entry for each algorithm in the table, so no mask can overrun it.
  uint8_t data[SpecIdFixedSize +
               sizeof(pi::HashAlgorithms) / sizeof(pi::HashAlgorithm) * AlgorithmEntrySize];
  uint8_t* at = data;
  __builtin_memcpy(at, SpecIdSignature, sizeof(SpecIdSignature));
  at += sizeof(SpecIdSignature);
  StoreLe(at, 0, 4); // platformClass: client
  at += 4;
  *at++ = SpecVersionMinor;
  *at++ = SpecVersionMajor;
  *at++ = SpecErrata;
  *at++ = UintnSize32;
  StoreLe(at, BankCount(banks), 4);
  at += 4;
  for (const pi::HashAlgorithm& algorithm : pi::HashAlgorithms) {
    if ((banks & algorithm.Bank) != 0) {
      StoreLe(at, algorithm.AlgorithmId, 2);
      StoreLe(at + 2, algorithm.DigestSize, 2);
      at += AlgorithmEntrySize;
    }
  }
  *at++ = 0; // vendorInfoSize
  const PcrEvent specId{0, pi::EV_NO_ACTION, nullptr, data, static_cast<uint32_t>(at - data)};
  if (Error error = writer_.Write(specId)) {
    return error;
  }
  // Recorded only once the event is written, so a Begin that failed for lack of space can be tried
  // again with fewer banks.
  banks_ = banks;
  begun_ = true;
  return {};
}

Error CryptoAgileLogWriter::Write(const PcrEvent2& event) {
  if (!begun_) {
    return {writer_.Size(), "crypto-agile log has no Spec ID event yet"};
  }
  // All digests are checked before the record is handed on, so a refused event leaves the log as
  // it was.
  for (uint32_t i = 0; i < event.DigestCount; ++i) {
    const pi::HashAlgorithm* algorithm = pi::FindAlgorithmById(event.Digests[i].AlgorithmId);
    if (algorithm == nullptr || (banks_ & algorithm->Bank) == 0) {
      return {writer_.Size(),
              "event carries a digest of a bank the Spec ID event does not declare"};
    }
    // The record stores no digest lengths. A reader takes them from the Spec ID event, so a digest
    // of another size would shift every field after it.
    if (event.Digests[i].Size != algorithm->DigestSize) {
      return {writer_.Size(), "event carries a digest of another size than its algorithm's"};
    }
  }
  return writer_.Write(event);
}

} // namespace formats
