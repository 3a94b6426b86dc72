#include "tools/mbsim/scenario/schema_limits.h"

#include <optional>
#include <string_view>

#include "tools/mbsim/error/error.h"
#include "tools/mbsim/scenario/hex_digit.h"

namespace mbsim {

namespace {

using Json = nlohmann::json;

constexpr size_t kShownCharacters = 40;

// Hexadecimal digit pairs, spaces allowed before, between and after the bytes (not inside one).
bool IsHexBytes(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
    } else if (i + 1 < text.size() && HexDigitValue(text[i]) >= 0 &&
               HexDigitValue(text[i + 1]) >= 0) {
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

bool HasFormat(std::string_view format, std::string_view text) {
  if (format == "hex-bytes") {
    return IsHexBytes(text);
  }
  if (format == "hex-bytes-or-computed") {
    return text == "computed" || IsHexBytes(text);
  }
  return true; // a format mbsim does not define, as a JSON Schema reader takes it
}

// The smallest "maxLength" of the place, if it has one.
std::optional<size_t> MaxLength(const SchemaPlace& place) {
  std::optional<size_t> limit;
  for (const Json* node : place.nodes()) {
    if (!node->is_object()) {
      continue;
    }
    if (const auto it = node->find("maxLength");
        it != node->end() && (!limit || it->get<size_t>() < *limit)) {
      limit = it->get<size_t>();
    }
  }
  return limit;
}

void CheckString(const Json& value, const SchemaPlace& place, const std::string& pointer) {
  const std::string& text = value.get_ref<const std::string&>();
  if (const std::optional<size_t> limit = MaxLength(place); limit && text.size() > *limit) {
    throw JsonError(pointer, "a string of " + std::to_string(text.size()) +
                                 " characters, longer than the " + std::to_string(*limit) +
                                 " this key takes: " + Shown(value));
  }
  for (const Json* node : place.nodes()) {
    if (!node->is_object() || !node->contains("format") ||
        HasFormat(node->at("format").get_ref<const std::string&>(), text)) {
      continue;
    }
    const std::string expected = node->value("title", node->at("format").get<std::string>());
    throw JsonError(pointer, "expected " + expected + ", found " + Shown(value));
  }
}

// Recurses once a level and stops at the limit, so that its own stack stays small too.
void Check(const Json& value, const SchemaPlace& place, const std::string& pointer, size_t depth) {
  if (value.is_string()) {
    CheckString(value, place, pointer);
    return;
  }
  if (!value.is_object() && !value.is_array()) {
    return;
  }
  if (depth == kMaxScenarioNesting) {
    throw JsonError(pointer, "values nested more than " + std::to_string(kMaxScenarioNesting) +
                                 " levels deep; no scenario key lies this deep");
  }
  if (value.is_object()) {
    for (const auto& [key, child] : value.items()) {
      Check(child, place.Key(key), ChildPointer(pointer, key), depth + 1);
    }
    return;
  }
  const SchemaPlace element = place.Element();
  for (size_t i = 0; i < value.size(); ++i) {
    Check(value[i], element, ChildPointer(pointer, i), depth + 1);
  }
}

} // namespace

void CheckBeforePatterns(const Json& document) {
  Check(document, SchemaPlace::Root(), "", 0);
}

std::string Shown(const Json& value) {
  // A cut may split a UTF-8 sequence: the JSON text then shows a replacement character.
  const auto text = [](const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  if (value.is_string() && value.get_ref<const std::string&>().size() > kShownCharacters) {
    const std::string& string = value.get_ref<const std::string&>();
    return text(Json(string.substr(0, kShownCharacters))) + "... (" +
           std::to_string(string.size()) + " characters)";
  }
  const std::string shown = text(value);
  return shown.size() > kShownCharacters ? shown.substr(0, kShownCharacters) + "..." : shown;
}

} // namespace mbsim
