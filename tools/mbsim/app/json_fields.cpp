/*
 * Reads typed values out of parsed JSON and reports each failure with the pointer of the value at
 * fault. JsonObject::Take records the key asked for and hands back a JsonValue with an extended
 * pointer, whose methods check type and range. Finish must come after the last Take, because it
 * compares the object's keys with those recorded. Both types hold references into the document,
 * which must outlive them.
 */
#include "tools/mbsim/app/json_fields.h"

#include <cctype>
#include <charconv>

#include "tools/mbsim/app/scenario_error.h"

namespace mbsim {

namespace {

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

std::optional<uint64_t> ParseUnsignedText(const std::string& text) {
  int base = 10;
  std::string_view digits = text;
  // from_chars does not accept a 0x prefix itself, so it is removed here. A bare "0x" stays
  // decimal and is refused at the 'x'; "010" is ten, not octal.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // from_chars stops quietly at the first character it cannot use, so "12abc" is caught only by
  // comparing `end`. Values beyond 64 bits set `error`.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return value;
}

} // namespace

std::string JsonTypeName(const nlohmann::json& value) {
  switch (value.type()) {
  case nlohmann::json::value_t::null:
    return "null";
  case nlohmann::json::value_t::object:
    return "an object";
  case nlohmann::json::value_t::array:
    return "an array";
  case nlohmann::json::value_t::string:
    return "a string";
  case nlohmann::json::value_t::boolean:
    return "a boolean";
  case nlohmann::json::value_t::number_float:
    return "a fractional number";
  case nlohmann::json::value_t::number_integer:
  case nlohmann::json::value_t::number_unsigned:
    return "a number";
  default:
    return "a value of no JSON type";
  }
}

// Escapes as JSON pointers require: key "a/b~c" is appended as "/a~1b~0c". Going through the key
// once keeps the '~' of an inserted "~1" from being escaped again.
std::string ChildPointer(const std::string& pointer, const std::string& key) {
  std::string escaped;
  for (char c : key) {
    if (c == '~') {
      escaped += "~0";
    } else if (c == '/') {
      escaped += "~1";
    } else {
      escaped += c;
    }
  }
  return pointer + "/" + escaped;
}

std::string ChildPointer(const std::string& pointer, size_t index) {
  return pointer + "/" + std::to_string(index);
}

void JsonValue::Fail(const std::string& problem) const {
  throw ScenarioError(pointer, problem);
}

uint64_t JsonValue::Unsigned(uint64_t max) const {
  std::optional<uint64_t> number;
  // The order matters: is_number_integer is true for unsigned numbers as well. The parser stores
  // non-negative integers as unsigned, so what reaches the next branch is negative.
  if (value.is_number_unsigned()) {
    number = value.get<uint64_t>();
  } else if (value.is_number_integer()) {
    Fail("negative value " + value.dump() + " (expected 0 to " + std::to_string(max) + ")");
  } else if (value.is_string()) {
    number = ParseUnsignedText(value.get<std::string>());
    if (!number) {
      Fail("expected an integer (decimal or 0x hexadecimal), found " + value.dump());
    }
  } else {
    Fail("expected an integer, found " + JsonTypeName(value));
  }
  // `number` is set here, since every other path ended in Fail, which does not return.
  if (*number > max) {
    Fail("value " + std::to_string(*number) + " out of range (0 to " + std::to_string(max) + ")");
  }
  return *number;
}

bool JsonValue::Bool() const {
  if (!value.is_boolean()) {
    Fail("expected true or false, found " + JsonTypeName(value));
  }
  return value.get<bool>();
}

std::string JsonValue::String() const {
  if (!value.is_string()) {
    Fail("expected a string, found " + JsonTypeName(value));
  }
  return value.get<std::string>();
}

std::vector<uint8_t> JsonValue::Hex() const {
  const std::string text = String();
  std::vector<uint8_t> bytes;
  // Holds the first digit of a pair, or -1 between bytes. Thus "0A ff" gives 0x0A, 0xFF, while in
  // "0 A" the space falls inside a pair and is refused. An empty string gives no bytes.
  int high = -1;
  for (char c : text) {
    if (c == ' ' && high < 0) {
      continue;
    }
    const int digit = HexDigit(c);
    if (digit < 0) {
      Fail("expected hexadecimal bytes, found " + Quoted(text));
    }
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) {
    Fail("odd number of hexadecimal digits in " + Quoted(text));
  }
  return bytes;
}

JsonValue::Guid JsonValue::GuidValue() const {
  std::string text = String();
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  const auto bad = [&] { Fail("expected a GUID like 5A1D86D5-3C37-4B2E-9F61-6C0B8E47A2D1"); };
  // The length is tested first, which keeps the indexing up to 23 within the string.
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
      text[23] != '-') {
    bad();
  }
  std::string digits;
  for (char c : text) {
    if (c != '-') {
      if (HexDigit(c) < 0) {
        bad();
      }
      digits += c;
    }
  }
  // A '-' standing where a digit belongs passes the loop above and shows up only as a missing
  // digit here.
  if (digits.size() != 32) {
    bad();
  }
  // stoull cannot throw, as the digits are known to be hexadecimal and a field has at most eight.
  const auto field = [&](size_t at, size_t count) {
    return std::stoull(digits.substr(at, count), nullptr, 16);
  };
  Guid guid{};
  guid.data1 = static_cast<uint32_t>(field(0, 8));
  guid.data2 = static_cast<uint16_t>(field(8, 4));
  guid.data3 = static_cast<uint16_t>(field(12, 4));
  // The last eight bytes are taken in text order: in a GUID whose fourth group is 9F61, data4
  // starts 0x9F, 0x61.
  for (size_t i = 0; i < 8; ++i) {
    guid.data4[i] = static_cast<uint8_t>(field(16 + 2 * i, 2));
  }
  return guid;
}

std::vector<JsonValue> JsonValue::Elements() const {
  if (!value.is_array()) {
    Fail("expected an array, found " + JsonTypeName(value));
  }
  std::vector<JsonValue> elements;
  for (size_t i = 0; i < value.size(); ++i) {
    elements.push_back(JsonValue{value[i], ChildPointer(pointer, i)});
  }
  return elements;
}

// Returns the position in `names`, so callers depend on the order of their list. The comparison is
// exact, case included.
size_t JsonValue::OneOf(const std::vector<std::string>& names) const {
  const std::string text = String();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) {
      return i;
    }
  }
  std::string list;
  for (const std::string& name : names) {
    list += (list.empty() ? "" : ", ") + Quoted(name);
  }
  Fail("unknown value " + Quoted(text) + " (expected one of " + list + ")");
}

JsonObject::JsonObject(const JsonValue& value) : value_(value.value), pointer_(value.pointer) {
  if (!value_.is_object()) {
    value.Fail("expected an object, found " + JsonTypeName(value_));
  }
}

bool JsonObject::Has(const std::string& key) const {
  return value_.contains(key);
}

std::optional<JsonValue> JsonObject::Take(const std::string& key) {
  // Recorded even when the key is absent. Has records nothing, so a key tested only with Has is
  // still unknown to Finish.
  taken_.insert(key);
  const auto it = value_.find(key);
  if (it == value_.end()) {
    return std::nullopt;
  }
  return JsonValue{*it, ChildPointer(pointer_, key)};
}

void JsonObject::Bool(const std::string& key, bool& target) {
  // An absent key leaves `target` untouched, so its earlier value serves as the default. A key
  // present with null is not absent and fails the type check.
  if (auto value = Take(key)) {
    target = value->Bool();
  }
}

void JsonObject::String(const std::string& key, std::string& target) {
  if (auto value = Take(key)) {
    target = value->String();
  }
}

void JsonObject::Finish() const {
  for (const auto& [key, value] : value_.items()) {
    if (!taken_.contains(key)) {
      throw ScenarioError(ChildPointer(pointer_, key), "unknown key");
    }
  }
}

} // namespace mbsim
