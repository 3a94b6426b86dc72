// Mapping a validated scenario document onto mbsim's values: the helpers that the from_json
// functions of the scenario's parts share. The schema (scenario_schema.h) has already checked
// every key, type, enumeration and range, and every integer arrives as a JSON number, so these
// only map; the rules left to the code (those that join several keys, sizes in bytes) fail with
// Fail. Each helper that descends into a key or an element adds it to the JSON pointer of a
// mbsim::Error thrown below it, so an error names the value it is about.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "pi/base.h"
#include "tools/mbsim/error/error.h"

namespace mbsim {

using Json = nlohmann::json;

// The JSON type of a value, for messages: "a number", "a string", ...
std::string JsonTypeName(const Json& value);

// Refuses the value being mapped, or the value at one of its keys.
[[noreturn]] void Fail(const std::string& problem);
[[noreturn]] void FailAt(const std::string& key, const std::string& problem);
// A value the schema lets through that mbsim cannot map: the schema and the code disagree.
[[noreturn]] void Unreadable(const Json& value);

// The error of a value at token that the JSON library could not convert.
Error Unconvertible(const std::string& token, const Json::exception& error);

// Runs read for the value at token (a key or an index) of the value being mapped: a
// mbsim::Error it throws gains the token, and so does a value the JSON library cannot convert.
template <typename Read> void Within(const std::string& token, Read&& read) {
  try {
    read();
  } catch (const Error& error) {
    throw error.Within(token);
  } catch (const Json::exception& error) {
    throw Unconvertible(token, error);
  }
}

// Calls read(value) for the value at key, when the object has it.
template <typename Read> bool With(const Json& object, const std::string& key, Read&& read) {
  const auto it = object.find(key);
  if (it == object.end()) {
    return false;
  }
  Within(key, [&] { read(*it); });
  return true;
}

// Maps the value at key into target (its from_json), when the object has it; otherwise target
// keeps its value, the default.
template <typename T> bool Field(const Json& object, const std::string& key, T& target) {
  return With(object, key, [&](const Json& value) { value.get_to(target); });
}

// Calls read(element) for each element of an array, within its index.
template <typename Read> void ForEach(const Json& array, Read&& read) {
  for (size_t i = 0; i < array.size(); ++i) {
    Within(std::to_string(i), [&] { read(array[i]); });
  }
}

// The value named by a string the schema enumerates.
template <typename T>
T Lookup(const Json& value, std::initializer_list<std::pair<std::string_view, T>> names) {
  for (const auto& [name, result] : names) {
    if (value.is_string() && value.get_ref<const std::string&>() == name) {
      return result;
    }
  }
  Unreadable(value);
}

// Hexadecimal digit pairs, spaces allowed between bytes.
std::vector<uint8_t> HexBytes(const Json& value);
// A GUID in the registry form 5A1D86D5-3C37-4B2E-9F61-6C0B8E47A2D1, braces allowed.
pi::Guid GuidOf(const Json& value);
// An algorithm by its bank name (sha1, sha256, sha384, sha512, sm3_256): its TPM algorithm id.
uint16_t AlgorithmId(const Json& value);

// Text of at most N bytes in an N-byte field, zero-filled.
template <size_t N> std::array<uint8_t, N> FixedText(const Json& value) {
  const std::string& text = value.get_ref<const std::string&>();
  if (text.size() > N) {
    Fail("text of " + std::to_string(text.size()) + " bytes does not fit its " + std::to_string(N) +
         "-byte field");
  }
  std::array<uint8_t, N> bytes{};
  std::copy(text.begin(), text.end(), bytes.begin());
  return bytes;
}

// Hexadecimal bytes, at most N of them, in an N-byte field, zero-filled.
template <size_t N> std::array<uint8_t, N> FixedHex(const Json& value) {
  const std::vector<uint8_t> hex = HexBytes(value);
  if (hex.size() > N) {
    Fail(std::to_string(hex.size()) + " bytes do not fit the " + std::to_string(N) + "-byte field");
  }
  std::array<uint8_t, N> bytes{};
  std::copy(hex.begin(), hex.end(), bytes.begin());
  return bytes;
}

} // namespace mbsim
