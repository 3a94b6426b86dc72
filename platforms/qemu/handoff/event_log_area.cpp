/*
 * Turns the event records found in a HOB list into one continuous log in a fixed memory area.
 * WriteEventLogArea starts the log with the bank list, then walks the HOBs, lets a RecordReader
 * parse each matching one and passes the result to the writer. The first problem ends the work
 * with a HandoffError that names the record or the size limit; the tail is zeroed only after the
 * whole list was read.
 */
#include "platforms/qemu/handoff/event_log_area.h"

#include "formats/bytes.h"
#include "formats/event_log_writer.h"
#include "formats/hob_list.h"
#include "pi/guids.h"

namespace qemu {
namespace {

constexpr uint32_t AlgorithmCount = sizeof(pi::HashAlgorithms) / sizeof(pi::HashAlgorithm);
constexpr const char* Subject = "event log";

// One TCG_PCR_EVENT2 read from the front of a HOB's data; its digests point into the data.
struct RecordReader {
  // The caller sets Data before Read; Offset then moves forward past each field consumed, so a
  // reader serves one record.
  formats::Bytes Data;
  size_t Offset = 0;
  formats::TaggedDigest Digests[AlgorithmCount];

  bool Take32(uint32_t& value) {
    if (!formats::ReadAt(Data, Offset, value)) {
      return false;
    }
    Offset += sizeof(value);
    return true;
  }

  const char* Read(formats::PcrEvent2& record) {
    uint32_t count = 0;
    if (!Take32(record.PcrIndex) || !Take32(record.EventType) || !Take32(count)) {
      return "record header reaches past its HOB";
    }
    // Bounds the loop below to the Digests array, which has one slot per known algorithm.
    if (count > AlgorithmCount) {
      return "record carries more digests than there are algorithms";
    }
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t id = 0;
      if (!formats::ReadAt(Data, Offset, id)) {
        return "digest reaches past its HOB";
      }
      // A digest is stored as an id followed by its bytes without a length, so the size has to
      // come from the algorithm table. An unknown id makes the rest of the record unreadable.
      const pi::HashAlgorithm* algorithm = pi::FindAlgorithmById(id);
      if (algorithm == nullptr) {
        return "digest of an unknown algorithm";
      }
      Offset += sizeof(id);
      if (!Data.Holds(Offset, algorithm->DigestSize)) {
        return "digest reaches past its HOB";
      }
      Digests[i] = {id, Data.Data + Offset, algorithm->DigestSize};
      Offset += algorithm->DigestSize;
    }
    if (!Take32(record.EventSize) || !Data.Holds(Offset, record.EventSize)) {
      return "event data reaches past its HOB";
    }
    // The record borrows this reader's array and the HOB's bytes, so both must outlive its use.
    record.Digests = Digests;
    record.DigestCount = count;
    record.Event = Data.Data + Offset;
    return nullptr;
  }
};

} // namespace

HandoffError WriteEventLogArea(const void* hobList, size_t hobListSize, pi::BankMask banks,
                               uint8_t* area, uint32_t areaSize, uint32_t& logSize) {
  // Stays 0 on each refusal, so a caller sees a length only for a complete log.
  logSize = 0;
  if (areaSize < LogAreaEndMarkerSize) {
    return Refusal(Subject, "the log area is shorter than its end marker, bytes:")
        .WithValue(areaSize);
  }
  // An area of 65536 bytes leaves 65524 for the log. The check above keeps this subtraction from
  // wrapping.
  const uint32_t capacity = areaSize - LogAreaEndMarkerSize;
  formats::CryptoAgileLogWriter writer(area, capacity);
  if (writer.Begin(banks)) {
    return Refusal(Subject, "longer than the TPM2 table's log area allows, LAML - 12 =")
        .WithValue(capacity);
  }
  formats::HobListReader hobs(hobList, hobListSize);
  formats::Hob hob;
  uint32_t index = 0;
  while (hobs.Next(hob)) {
    if (hob.Type != pi::EFI_HOB_TYPE_GUID_EXTENSION ||
        !(formats::GuidHobName(hob) == pi::guids::EventLogAgileHob)) {
      continue;
    }
    RecordReader reader;
    reader.Data = {formats::HobData(hob), formats::HobDataLength(hob)};
    formats::PcrEvent2 record;
    if (const char* problem = reader.Read(record)) {
      return Refusal("EventLogAgileHob", problem).At(index);
    }
    if (formats::Error error = writer.Write(record)) {
      // Tells a full area from a bad record: if the record is larger than the room left, the limit
      // is reported, otherwise the writer's own reason with the record's index.
      if (formats::RecordSize(record) > capacity - writer.Size()) {
        return Refusal(Subject, "longer than the TPM2 table's log area allows, LAML - 12 =")
            .WithValue(capacity);
      }
      return Refusal("EventLogAgileHob", error.What).At(index);
    }
    // Counts event log HOBs only, so the index in a refusal is the record's position in the log.
    ++index;
  }
  // Next also returns false on a malformed list, so the end of the loop alone does not prove that
  // every HOB was seen.
  if (hobs.Error()) {
    return Refusal("HOB list", formats::HobProblemText(hobs.Error().Problem))
        .WithValue(hobs.Error().Offset);
  }
  logSize = static_cast<uint32_t>(writer.Size());
  __builtin_memset(area + logSize, 0, areaSize - logSize);
  return {};
}

} // namespace qemu
