/*
 * Converts reference values to JSON and back. Writing is a plain walk from the file through its
 * banks to their events. Reading goes through small helpers that take a value together with its
 * JSON pointer and throw a JsonError at that pointer when the value does not fit.
 * ReferenceFromJsonText checks the format first, then builds one bank at a time, and accepts a
 * bank after its events have been replayed against its PCR values. Some written keys, such as an
 * event's type name and description, serve human readers and are ignored on reading.
 */
#include "tools/mbsim/reference/reference_json.h"

#include <cstdint>
#include <optional>

#include "pi/tpm_algorithms.h"
#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/decode.h"
#include "tools/mbsim/error/error.h"
#include "tools/mbsim/scenario/hex_digit.h"

namespace mbsim {

namespace {

using Json = nlohmann::json;

nlohmann::ordered_json EventJson(const ReferenceEvent& event) {
  // The digest list stays empty here: the digest is written under its own key, and the description
  // is drawn from an event holding the PCR, type and data.
  const eventlog::Event described{event.pcr, event.type, {}, event.data};
  return {{"number", event.number},
          {"pcr", event.pcr},
          {"type", eventlog::EventTypeName(event.type)},
          {"type_value", event.type},
          {"digest", eventlog::HexString(event.digest)},
          {"data", eventlog::HexString(event.data)},
          {"description", eventlog::DescribeEventData(described)}};
}

nlohmann::ordered_json BankJson(const ReferenceBank& bank) {
  // Starting from an explicit object, and below from an explicit array, makes an empty collection
  // come out as {} or [] and not as null, which BankFrom would refuse for the events.
  nlohmann::ordered_json pcrs = nlohmann::ordered_json::object();
  for (const auto& [pcr, value] : bank.pcrs) {
    pcrs[std::to_string(pcr)] = eventlog::HexString(value);
  }
  nlohmann::ordered_json events = nlohmann::ordered_json::array();
  for (const ReferenceEvent& event : bank.events) {
    events.push_back(EventJson(event));
  }
  return {
      {"algorithm", eventlog::AlgorithmName(bank.algorithm)}, {"pcrs", pcrs}, {"events", events}};
}

// Reading: each step into the document names itself, so an error carries its JSON pointer.

const Json& At(const Json& object, const std::string& pointer, const char* key) {
  // Checked before find, so that a document with, say, a number where an object belongs is
  // reported as such and not as lacking the key.
  if (!object.is_object()) {
    throw JsonError(pointer, "is not an object");
  }
  const auto it = object.find(key);
  if (it == object.end()) {
    throw JsonError(pointer, std::string("has no \"") + key + "\"");
  }
  return *it;
}

std::string String(const Json& value, const std::string& pointer) {
  if (!value.is_string()) {
    throw JsonError(pointer, "is not a string");
  }
  return value.get<std::string>();
}

// The parser stores a whole number without a sign as unsigned, so -1 and 1.0 both fail the type
// test. The limit is inclusive: for a PCR it is 7, so 7 passes and 8 is refused. Callers that
// narrow the result to 32 bits rely on the limit they pass.
uint64_t Unsigned(const Json& value, const std::string& pointer, uint64_t limit) {
  if (!value.is_number_unsigned() || value.get<uint64_t>() > limit) {
    throw JsonError(pointer, "is not a whole number from 0 to " + std::to_string(limit));
  }
  return value.get<uint64_t>();
}

eventlog::Bytes Hex(const Json& value, const std::string& pointer,
                    std::optional<size_t> size = std::nullopt) {
  const std::string text = String(value, pointer);
  eventlog::Bytes bytes;
  // Testing i + 1 against the size keeps the loop from running on an empty string and leaves an
  // odd last digit unread.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int high = HexDigitValue(text[i]);
    const int low = HexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) {
      break;
    }
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  // One test catches both a bad digit and an odd length, since either leaves fewer bytes than the
  // text needs: "abc" gives one byte, and 1 * 2 is not 3. An empty string gives zero bytes and
  // passes, which an event without a digest or data needs.
  if (bytes.size() * 2 != text.size()) {
    throw JsonError(pointer, "is not a string of hex digit pairs");
  }
  if (size && bytes.size() != *size) {
    throw JsonError(pointer,
                    "is " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(*size));
  }
  return bytes;
}

// Matches the name exactly, case included, and returns a reference to the table's own entry, from
// which BankFrom takes both the identifier and the digest size.
const pi::HashAlgorithm& Algorithm(const Json& value, const std::string& pointer) {
  const std::string name = String(value, pointer);
  for (const pi::HashAlgorithm& algorithm : pi::HashAlgorithms) {
    if (name == algorithm.ReportName) {
      return algorithm;
    }
  }
  throw JsonError(pointer, "names no hash algorithm: \"" + name + "\"");
}

ReferenceEvent EventFrom(const Json& json, const std::string& pointer, uint16_t digest_size) {
  ReferenceEvent event;
  event.number = Unsigned(At(json, pointer, "number"), pointer + "/number", UINT32_MAX);
  event.pcr = static_cast<uint32_t>(
      Unsigned(At(json, pointer, "pcr"), pointer + "/pcr", kReferencePcrCount - 1));
  // The number in type_value decides the event's type; the name under "type" is not consulted, so
  // an edited name has no effect.
  event.type = static_cast<uint32_t>(
      Unsigned(At(json, pointer, "type_value"), pointer + "/type_value", UINT32_MAX));
  event.digest = Hex(At(json, pointer, "digest"), pointer + "/digest");
  // An empty digest is legal and means that the event carries none for this bank. Any other length
  // than the bank's digest size is refused.
  if (!event.digest.empty() && event.digest.size() != digest_size) {
    throw JsonError(pointer + "/digest", "is not a digest of the bank's algorithm");
  }
  event.data = Hex(At(json, pointer, "data"), pointer + "/data");
  return event;
}

ReferenceBank BankFrom(const Json& json, const std::string& pointer) {
  const pi::HashAlgorithm& algorithm =
      Algorithm(At(json, pointer, "algorithm"), pointer + "/algorithm");
  ReferenceBank bank;
  bank.algorithm = algorithm.AlgorithmId;
  const std::string pcrs_pointer = pointer + "/pcrs";
  const Json& pcrs = At(json, pointer, "pcrs");
  for (uint32_t pcr = 0; pcr < kReferencePcrCount; ++pcr) {
    const std::string key = std::to_string(pcr);
    bank.pcrs[pcr] = Hex(At(pcrs, pcrs_pointer, key.c_str()), ChildPointer(pcrs_pointer, key),
                         algorithm.DigestSize);
  }
  // The loop above found all eight keys, and keys in an object are unique, so a size of 8 proves
  // that there are no others. With a ninth key, such as "8", the size is 9 and the bank is
  // refused.
  if (pcrs.size() != kReferencePcrCount) {
    throw JsonError(pcrs_pointer, "holds other keys than PCRs 0 to 7");
  }
  const std::string events_pointer = pointer + "/events";
  const Json& events = At(json, pointer, "events");
  if (!events.is_array()) {
    throw JsonError(events_pointer, "is not an array");
  }
  for (size_t i = 0; i < events.size(); ++i) {
    bank.events.push_back(
        EventFrom(events[i], ChildPointer(events_pointer, i), algorithm.DigestSize));
  }
  return bank;
}

} // namespace

nlohmann::ordered_json ReferenceToJson(const ReferenceValues& reference) {
  nlohmann::ordered_json banks = nlohmann::ordered_json::array();
  for (const ReferenceBank& bank : reference.banks) {
    banks.push_back(BankJson(bank));
  }
  // A braced list whose elements are all pairs starting with a string becomes a JSON object, and
  // ordered_json keeps the keys in the order given here.
  return {{"format", kReferenceFormat},
          {"rom", {{"file", reference.rom}, {"sha256", eventlog::HexString(reference.rom_sha256)}}},
          {"scenario", reference.scenario},
          {"banks", banks}};
}

ReferenceValues ReferenceFromJsonText(std::string_view text) {
  // With exceptions turned off the parser returns a discarded value for bad text, which is turned
  // into this tool's own error type below.
  const Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded()) {
    throw Error("is not JSON");
  }
  // The format comes first, so a file of another kind is refused for that and not for some key it
  // happens to lack.
  if (String(At(json, "", "format"), "/format") != kReferenceFormat) {
    throw JsonError("/format", std::string("is not \"") + kReferenceFormat + "\"");
  }
  ReferenceValues reference;
  const Json& rom = At(json, "", "rom");
  reference.rom = String(At(rom, "/rom", "file"), "/rom/file");
  reference.rom_sha256 = Hex(At(rom, "/rom", "sha256"), "/rom/sha256", 32);
  reference.scenario = String(At(json, "", "scenario"), "/scenario");
  const Json& banks = At(json, "", "banks");
  if (!banks.is_array() || banks.empty()) {
    throw JsonError("/banks", "is not an array of at least one bank");
  }
  for (size_t i = 0; i < banks.size(); ++i) {
    ReferenceBank bank = BankFrom(banks[i], ChildPointer("/banks", i));
    // BankFrom has checked the shape of the bank; this checks that its content agrees with itself,
    // so that a later mismatch can be explained by its events.
    if (const std::optional<std::string> inconsistency = InconsistencyOf(bank)) {
      throw JsonError(ChildPointer("/banks", i), *inconsistency);
    }
    // Two banks of one algorithm could demand different values for the same PCR, so the second is
    // refused at its own index.
    for (const ReferenceBank& earlier : reference.banks) {
      if (earlier.algorithm == bank.algorithm) {
        throw JsonError(ChildPointer("/banks", i),
                        "repeats the bank " + eventlog::AlgorithmName(bank.algorithm));
      }
    }
    reference.banks.push_back(std::move(bank));
  }
  return reference;
}

} // namespace mbsim
