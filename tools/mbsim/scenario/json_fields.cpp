/*
 * Converts JSON strings of a scenario into bytes, GUIDs and algorithm IDs, and builds the errors
 * for values that do not convert. The converters end in Unreadable on bad text, which throws
 * through Fail, so they return only complete values. Error locations are relative: empty for the
 * value itself, or one key below it.
 */
#include "tools/mbsim/scenario/json_fields.h"

#include "pi/tpm_algorithms.h"
#include "tools/mbsim/scenario/hex_digit.h"
#include "tools/mbsim/scenario/schema_limits.h"

namespace mbsim {

namespace {

// The value of count hexadecimal digits.
uint64_t HexValue(const Json& value, std::string_view digits) {
  // Digits enter from the right: "1F" gives 1, then 1 * 16 + 15 = 31. More than 16 digits would
  // lose the top ones; the callers here pass at most 8.
  uint64_t number = 0;
  for (char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0) {
      Unreadable(value);
    }
    number = number << 4 | static_cast<uint64_t>(digit);
  }
  return number;
}

} // namespace

std::string JsonTypeName(const Json& value) {
  switch (value.type()) {
  case Json::value_t::null:
    return "null";
  case Json::value_t::object:
    return "an object";
  case Json::value_t::array:
    return "an array";
  case Json::value_t::string:
    return "a string";
  case Json::value_t::boolean:
    return "a boolean";
  case Json::value_t::number_float:
    return "a fractional number";
  case Json::value_t::number_integer:
  case Json::value_t::number_unsigned:
    return "a number";
  default:
    return "a value of no JSON type";
  }
}

void Fail(const std::string& problem) {
  throw JsonError("", problem);
}

void FailAt(const std::string& key, const std::string& problem) {
  throw JsonError(ChildPointer("", key), problem);
}

// Returns the error instead of throwing it, so the throw is left to the caller.
Error Unconvertible(const std::string& token, const Json::exception& error) {
  return JsonError(ChildPointer("", token),
                   std::string("mbsim cannot map this value (the scenario schema allows it): ") +
                       error.what());
}

void Unreadable(const Json& value) {
  Fail("mbsim cannot map " + Shown(value) + " (the scenario schema allows it)");
}

std::vector<uint8_t> HexBytes(const Json& value) {
  std::string digits;
  // Spaces go before the digits are paired, so they may stand anywhere: "0 1F F" gives the bytes
  // 01 and FF. An empty string gives no bytes.
  for (char c : value.get_ref<const std::string&>()) {
    if (c != ' ') {
      digits += c;
    }
  }
  if (digits.size() % 2 != 0) {
    Unreadable(value);
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(HexValue(value, std::string_view(digits).substr(i, 2))));
  }
  return bytes;
}

pi::Guid GuidOf(const Json& value) {
  std::string_view text = value.get_ref<const std::string&>();
  // Braces are optional, and are stripped only as a pair.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  // With the length fixed at 36, the substr calls below stay in range.
  if (text.size() != 36) {
    Unreadable(value);
  }
  pi::Guid guid{};
  guid.Data1 = static_cast<uint32_t>(HexValue(value, text.substr(0, 8)));
  guid.Data2 = static_cast<uint16_t>(HexValue(value, text.substr(9, 4)));
  guid.Data3 = static_cast<uint16_t>(HexValue(value, text.substr(14, 4)));
  // Joins the last two groups, 4 and 12 digits, into the 16 that fill the eight bytes of Data4 in
  // text order.
  const std::string last = std::string(text.substr(19, 4)) + std::string(text.substr(24, 12));
  for (size_t i = 0; i < sizeof(guid.Data4); ++i) {
    guid.Data4[i] = static_cast<uint8_t>(HexValue(value, std::string_view(last).substr(2 * i, 2)));
  }
  return guid;
}

uint16_t AlgorithmId(const Json& value) {
  for (const pi::HashAlgorithm& algorithm : pi::HashAlgorithms) {
    // The is_string test must come first, since get_ref throws on another type. The name must
    // match exactly, including case.
    if (value.is_string() && value.get_ref<const std::string&>() == algorithm.ReportName) {
      return algorithm.AlgorithmId;
    }
  }
  Unreadable(value);
}

} // namespace mbsim
