// Synthetic events for the event-log tests, with digests computed here with OpenSSL one-shot
// hashing, independently of the library's replay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/event.h"
#include "sim/eventlog/spec_id_event.h"

namespace eventlog_test {

using eventlog::Bytes;
using eventlog::Event;

constexpr uint32_t kSha1AndSha256 = 0x03;
constexpr uint32_t kFourBanks = 0x0F;
constexpr uint32_t kFiveBanks = 0x1F;

Bytes Digest(uint16_t algorithm, const Bytes& data);
Bytes Concat(const Bytes& a, const Bytes& b);
Bytes Utf16(const std::string& text); // with its NUL
Bytes LittleEndian(uint64_t value, size_t width);

// An event whose digests are the hashes of data in each bank of bank_mask.
Event MeasuredEvent(uint32_t pcr, uint32_t type, const Bytes& data, uint32_t bank_mask);
// A StartupLocality event with zero digests in each bank of bank_mask.
Event StartupLocalityEvent(uint8_t locality, uint32_t bank_mask);
Event ScrtmVersionEvent(uint32_t bank_mask); // "150321200200", UTF-16LE
Event SeparatorEvent(uint32_t pcr, uint32_t bank_mask);
Event FirmwareBlobEvent(uint32_t bank_mask); // base 0xFFC00000, length 0x400000

// The Spec ID event's data with every field as given, for logs of other firmware (vendor
// information, algorithms the tool does not know).
Bytes EncodeSpecIdEvent(const eventlog::SpecIdEvent& spec_id);

// A boot's worth of events: StartupLocality, S-CRTM version, firmware blob, separators 0..7.
std::vector<Event> SampleBoot(uint8_t locality, uint32_t bank_mask);

} // namespace eventlog_test
