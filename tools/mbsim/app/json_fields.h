// Strict reading of a scenario's JSON: every object's keys must all be known, every value of
// the expected type and range. Errors are ScenarioErrors carrying the value's JSON pointer.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mbsim {

// A value of the document and its JSON pointer.
struct JsonValue {
  const nlohmann::json& value;
  std::string pointer;

  [[noreturn]] void Fail(const std::string& problem) const;

  // An integer, or a string holding one in decimal or 0x-prefixed hexadecimal, within
  // [0, max].
  uint64_t Unsigned(uint64_t max) const;
  bool Bool() const;
  std::string String() const;
  // A string of hexadecimal digit pairs (spaces allowed between bytes).
  std::vector<uint8_t> Hex() const;
  // A string in the registry form 5A1D86D5-3C37-4B2E-9F61-6C0B8E47A2D1, braces allowed.
  struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
  };
  Guid GuidValue() const;
  // The elements of an array.
  std::vector<JsonValue> Elements() const;
  // One of the given names.
  size_t OneOf(const std::vector<std::string>& names) const;
};

// An object whose keys are taken one by one; Finish refuses any key left untaken.
class JsonObject {
public:
  explicit JsonObject(const JsonValue& value);
  JsonObject(const JsonObject&) = delete;
  JsonObject& operator=(const JsonObject&) = delete;

  bool Has(const std::string& key) const;
  std::optional<JsonValue> Take(const std::string& key);

  template <typename T> void Unsigned(const std::string& key, T& target, uint64_t max = T(~T{0})) {
    if (auto value = Take(key)) {
      target = static_cast<T>(value->Unsigned(max));
    }
  }
  void Bool(const std::string& key, bool& target);
  void String(const std::string& key, std::string& target);

  const std::string& Pointer() const { return pointer_; }
  // Throws for the first key that no Take asked for.
  void Finish() const;

private:
  const nlohmann::json& value_;
  std::string pointer_;
  std::set<std::string> taken_;
};

std::string ChildPointer(const std::string& pointer, const std::string& key);
std::string ChildPointer(const std::string& pointer, size_t index);
// The JSON type of a value, for messages: "a number", "a string", ...
std::string JsonTypeName(const nlohmann::json& value);

} // namespace mbsim
