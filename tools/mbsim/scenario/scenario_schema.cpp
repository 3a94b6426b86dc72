/*
 * Checks a scenario document against the embedded JSON Schema and turns a failure into one error
 * that names its place by JSON pointer. ValidateScenario runs the depth, length and format checks,
 * rewrites integer strings as numbers in a copy, hands the copy to valijson and returns it.
 * SchemaPlace follows the schema in step with the document and serves both the rewriting and the
 * wording of errors. The parsed schema, its compiled form, the pattern cache and the validator are
 * built on first use and live as long as the process; SchemaPlace holds bare pointers into the
 * parsed schema.
 */
#include "tools/mbsim/scenario/scenario_schema.h"

#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <regex>

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include "tools/mbsim/error/error.h"
#include "tools/mbsim/scenario/json_fields.h"
#include "tools/mbsim/scenario/schema_limits.h"

namespace mbsim {

namespace {

// valijson's own regular expressions are std::regex (ECMAScript) searched anywhere in the text;
// the schema's patterns are anchored.
bool Matches(const std::string& pattern, const std::string& text) {
  // Compiling a std::regex costs far more than searching a short text, so a pattern is compiled on
  // first use and kept under its own text.
  static std::map<std::string, std::regex> cache;
  auto it = cache.find(pattern);
  if (it == cache.end()) {
    it = cache.emplace(pattern, std::regex(pattern)).first;
  }
  return std::regex_search(text, it->second);
}

// The lambda runs on the first call only, and the reference stays good until the process exits.
// The schema is parsed under draft 7 rules, the same ones by which SchemaPlace::Add ignores the
// neighbours of $ref.
const valijson::Schema& CompiledSchema() {
  static const std::unique_ptr<valijson::Schema> schema = [] {
    auto compiled = std::make_unique<valijson::Schema>();
    valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
    valijson::adapters::NlohmannJsonAdapter adapter(ScenarioSchema());
    parser.populateSchema(adapter, *compiled);
    return compiled;
  }();
  return *schema;
}

// An integer as a string: decimal digits or 0x and hexadecimal digits. Nullopt with syntax set:
// too large for 64 bits.
std::optional<uint64_t> IntegerText(const std::string& text, bool& syntax) {
  std::string_view digits = text;
  int base = 10;
  // from_chars does not take a 0x prefix, so it is cut off here: "0x1F" is read as "1F" in base 16
  // and gives 31. A bare "0x" stays in base 10, where reading stops at the x and the syntax check
  // fails. A leading zero does not mean octal: "010" is 10.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // On overflow from_chars still moves end past the whole run of digits. So "99999999999999999999"
  // has good syntax but no value, while "12z" stops early and "-1" does not start, as an unsigned
  // value takes no sign; both have bad syntax.
  syntax = !digits.empty() && end == digits.data() + digits.size() &&
           (error == std::errc() || error == std::errc::result_out_of_range);
  if (!syntax || error != std::errc()) {
    return std::nullopt;
  }
  return value;
}

std::string Number(const Json& value) {
  return value.is_number() ? value.dump() : "?";
}

// "0 to 255": the range the schema gives a place, for messages; empty without one.
std::string Range(const SchemaPlace& place) {
  // Several nodes can apply to one value through allOf, and it must satisfy them together, so the
  // greatest minimum and the smallest maximum count. Minimums 0 and 1 with a maximum of 255 give
  // "1 to 255"; the maximum alone gives "any to 255".
  std::optional<Json> minimum;
  std::optional<Json> maximum;
  for (const Json* node : place.nodes()) {
    if (!node->is_object()) {
      continue;
    }
    if (const auto it = node->find("minimum"); it != node->end() && (!minimum || *it > *minimum)) {
      minimum = *it;
    }
    if (const auto it = node->find("maximum"); it != node->end() && (!maximum || *it < *maximum)) {
      maximum = *it;
    }
  }
  if (!maximum) {
    return minimum ? Number(*minimum) + " or more" : "";
  }
  return (minimum ? Number(*minimum) : "any") + " to " + Number(*maximum);
}

// " (0 to 255)"
std::string RangeText(const SchemaPlace& place) {
  const std::string range = Range(place);
  return range.empty() ? "" : " (" + range + ")";
}

// Integers written as strings become numbers wherever the schema takes an integer and the string
// is one its patterns allow; a string too large for 64 bits is refused here.
void Normalize(Json& value, const SchemaPlace& place, const std::string& pointer) {
  if (value.is_string()) {
    // Where the schema states no type, TakesType is false and the string stays a string.
    if (!place.TakesType("integer")) {
      return;
    }
    const std::string text = value.get<std::string>();
    bool syntax = false;
    const std::optional<uint64_t> number = IntegerText(text, syntax);
    // Text that is no integer is left for valijson to judge, so that the refusal comes with the
    // schema's own expectation.
    if (!syntax) {
      return;
    }
    // "pattern" applies to strings only, so turning a refused string into a number would hide the
    // mismatch from valijson. It stays a string and fails there.
    for (const Json* node : place.nodes()) {
      if (node->is_object() && node->contains("pattern") &&
          !Matches(node->at("pattern").get<std::string>(), text)) {
        return;
      }
    }
    if (!number) {
      throw JsonError(pointer, "value " + text + " does not fit in 64 bits");
    }
    value = *number;
  } else if (value.is_object()) {
    // The items are references into the caller's copy, so the recursive call rewrites the values
    // in place.
    for (auto& [key, child] : value.items()) {
      Normalize(child, place.Key(key), ChildPointer(pointer, key));
    }
  } else if (value.is_array()) {
    const SchemaPlace element = place.Element();
    for (size_t i = 0; i < value.size(); ++i) {
      Normalize(value[i], element, ChildPointer(pointer, i));
    }
  }
}

// "a, b or c"
std::string Alternatives(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
  }
  return text;
}

// What the schema expects at a place: the title of the node that states its type, or its types.
std::string Expected(const SchemaPlace& place, const std::string& keyword) {
  // The first node that has the keyword decides; a title on that node is preferred to wording made
  // up from the keyword.
  for (const Json* node : place.nodes()) {
    if (!node->is_object() || !node->contains(keyword)) {
      continue;
    }
    if (const auto title = node->find("title"); title != node->end()) {
      return title->get<std::string>();
    }
    // For any keyword but "type" the value is quoted as a pattern, so it has to be a string.
    if (keyword != "type") {
      return "a string matching " + node->at(keyword).get<std::string>();
    }
    // A boolean is spelled out as its two values, so the types boolean and string read "true,
    // false or a string".
    static const std::map<std::string, std::vector<std::string>> kNames = {
        {"integer", {"an integer"}}, {"number", {"a number"}},
        {"string", {"a string"}},    {"boolean", {"true", "false"}},
        {"object", {"an object"}},   {"array", {"an array"}},
        {"null", {"null"}},
    };
    const Json& type = node->at("type");
    std::vector<std::string> names;
    // A single type is wrapped in an array of one, so that both ways of writing "type" go through
    // the same loop.
    for (const Json& each : type.is_array() ? type : Json::array({type})) {
      const auto found = kNames.find(each.get<std::string>());
      if (found == kNames.end()) {
        names.push_back(each.get<std::string>());
        continue;
      }
      for (const std::string& name : found->second) {
        names.push_back(name);
      }
    }
    return Alternatives(names);
  }
  return "something else";
}

// The name quoted in a valijson description: what follows prefix, less the closing "'.".
std::string QuotedName(const std::string& description, const std::string& prefix) {
  // The description must start with prefix, which Describe checks before it calls. "Missing
  // required property 'tpm'." loses the prefix and the last two characters and leaves tpm.
  std::string name = description.substr(prefix.size());
  if (name.size() >= 2 && name.ends_with("'.")) {
    name.resize(name.size() - 2);
  }
  return name;
}

// The three members advance together, one context step at a time. The value points into the
// document given to Locate, which must outlive this.
struct Located {
  std::string pointer;
  const Json* value; // null where the document has no value (a missing key)
  SchemaPlace place;
};

// Where a valijson context ("<root>", "[tpm]", "[banks]", "[2]") points in the document.
Located Locate(const std::vector<std::string>& context, const Json& document) {
  Located at{"", &document, SchemaPlace::Root()};
  // The first entry stands for the root, where the walk already is.
  for (size_t i = 1; i < context.size(); ++i) {
    const std::string& step = context[i];
    const std::string token = step.size() >= 2 ? step.substr(1, step.size() - 2) : step;
    // Keys and indexes are both written in brackets, so the value reached so far tells them apart:
    // "[2]" is an element in an array and the key "2" in an object.
    if (at.value && at.value->is_array()) {
      const size_t index = std::stoul(token);
      at.value = index < at.value->size() ? &(*at.value)[index] : nullptr;
      at.place = at.place.Element();
      at.pointer = ChildPointer(at.pointer, index);
    } else {
      const Json* object = at.value;
      // When the value is missing the walk still goes on, so that the pointer and the schema place
      // cover the whole context.
      at.value =
          object && object->is_object() && object->contains(token) ? &object->at(token) : nullptr;
      at.place = at.place.Key(token);
      at.pointer = ChildPointer(at.pointer, token);
    }
  }
  return at;
}

// These texts must equal valijson's wording to the letter. A description that fits none of the
// cases in Describe is reported as valijson wrote it.
const char kUnknownKey[] = "Object contains a property that could not be validated using "
                           "'properties' or 'additionalProperties' constraints: '";
const char kMissingKey[] = "Missing required property '";
const char kTypeMismatch[] = "Value type not permitted by 'type' constraint.";
const char kPropertySummary[] = "Failed to validate against schema associated with property name '";

// kPropertySummary begins with these words too, so FirstError looks for it separately among the
// summaries.
bool IsSummary(const std::string& description) {
  return description.starts_with("Failed to validate");
}

// A valijson error in mbsim's words, from what the schema says at its place.
Error Describe(const valijson::ValidationResults::Error& error, const Json& document) {
  Located at = Locate(error.context, document);
  const std::string& what = error.description;
  const std::string found = at.value ? Shown(*at.value) : "nothing";
  // The context ends at the object that holds the key, so the key is added to the pointer. For a
  // missing key, below, the pointer stays at the object.
  if (what.starts_with(kUnknownKey)) {
    return JsonError(ChildPointer(at.pointer, QuotedName(what, kUnknownKey)), "unknown key");
  }
  if (what.starts_with(kMissingKey)) {
    return JsonError(at.pointer, "missing required key \"" + QuotedName(what, kMissingKey) + "\"");
  }
  if (what == kTypeMismatch) {
    return JsonError(at.pointer, "expected " + Expected(at.place, "type") + ", found " +
                                     (at.value ? JsonTypeName(*at.value) : "nothing"));
  }
  if (what.starts_with("Failed to match against any enum values")) {
    std::vector<std::string> names;
    // Keyword gives null when no node has an enum, and iterating a null yields nothing. dump()
    // keeps the quotation marks around strings.
    for (const Json& name : at.place.Keyword("enum")) {
      names.push_back(name.dump());
    }
    std::string list;
    for (const std::string& name : names) {
      list += (list.empty() ? "" : ", ") + name;
    }
    return JsonError(at.pointer, "unknown value " + found + " (expected one of " + list + ")");
  }
  if (what.starts_with("Failed to match regex")) {
    return JsonError(at.pointer, "expected " + Expected(at.place, "pattern") + ", found " + found);
  }
  if (what.starts_with("Expected number")) {
    // is_number_integer() is true for unsigned values as well, and 18446744073709551615 read as
    // int64_t is -1. The unsigned test keeps such a value from being called negative.
    if (at.value && at.value->is_number_integer() && at.value->get<int64_t>() < 0 &&
        !at.value->is_number_unsigned()) {
      return JsonError(at.pointer,
                       "negative value " + found + " (expected " + Range(at.place) + ")");
    }
    return JsonError(at.pointer, "value " + found + " out of range" + RangeText(at.place));
  }
  if (what.starts_with("Value should be a multiple of")) {
    return JsonError(at.pointer, "value " + found + " is not a multiple of " +
                                     at.place.Keyword("multipleOf").dump());
  }
  if (what.starts_with("Array should contain no fewer than")) {
    const Json& minimum = at.place.Keyword("minItems");
    return JsonError(at.pointer, "expected at least " + minimum.dump() +
                                     (minimum == 1 ? " element" : " elements") + ", found " +
                                     std::to_string(at.value ? at.value->size() : 0));
  }
  if (what.starts_with("Array should contain no more than")) {
    const Json& maximum = at.place.Keyword("maxItems");
    return JsonError(at.pointer, "expected at most " + maximum.dump() +
                                     (maximum == 1 ? " element" : " elements") + ", found " +
                                     std::to_string(at.value ? at.value->size() : 0));
  }
  if (what.starts_with("String should be no fewer than")) {
    const Json& minimum = at.place.Keyword("minLength");
    return JsonError(at.pointer, "expected a string of at least " + minimum.dump() +
                                     (minimum == 1 ? " character" : " characters") + ", found " +
                                     found);
  }
  if (what.starts_with("Elements at indexes #")) {
    // "Elements at indexes #0 and #1 violate uniqueness constraint."
    const size_t second = what.find('#', what.find('#') + 1);
    // stoul stops at the first character that is no digit, so the text above gives 1: the later of
    // the two equal elements is reported.
    const size_t index = second == std::string::npos ? 0 : std::stoul(what.substr(second + 1));
    const Json* element = at.value && index < at.value->size() ? &(*at.value)[index] : nullptr;
    return JsonError(ChildPointer(at.pointer, index),
                     (element ? Shown(*element) : "a value") + " listed twice");
  }
  if (what.starts_with(kPropertySummary)) {
    // A property whose schema failed without a word of its own: a false schema.
    const std::string key = QuotedName(what, kPropertySummary);
    return JsonError(ChildPointer(at.pointer, key),
                     at.place.Key(key).Forbidden() ? "unknown key" : "not allowed here");
  }
  return JsonError(at.pointer, what);
}

// The error to report: the first that is not a summary of errors below it; among those at its
// place, a wrong type first (what else failed there follows from it).
Error FirstError(const valijson::ValidationResults& results, const Json& document) {
  // Both pointers refer to entries of results. silent is used only if no error says more than a
  // summary does.
  const valijson::ValidationResults::Error* first = nullptr;
  const valijson::ValidationResults::Error* silent = nullptr;
  for (const valijson::ValidationResults::Error& error : results) {
    if (!IsSummary(error.description)) {
      if (!first) {
        first = &error;
      } else if (error.context == first->context && error.description == kTypeMismatch) {
        first = &error;
      }
    } else if (!silent && error.description.starts_with(kPropertySummary)) {
      silent = &error;
    }
  }
  if (first) {
    return Describe(*first, document);
  }
  if (silent) {
    return Describe(*silent, document);
  }
  return JsonError("", "the scenario does not match its schema");
}

} // namespace

// SchemaPlace nodes and the references Keyword returns point into this object, so it is parsed
// once and must not be replaced or changed.
const Json& ScenarioSchema() {
  static const Json schema = Json::parse(ScenarioSchemaText());
  return schema;
}

Json ValidateScenario(const Json& document) {
  // This has to come first: Normalize runs patterns over strings and recurses once a level without
  // a limit of its own.
  CheckBeforePatterns(document);
  Json normalized = document;
  // Done before validation so that ranges see the number: "0x100" under a maximum of 255 is
  // refused as 256.
  Normalize(normalized, SchemaPlace::Root(), "");
  // One validator for the process: it keeps the regular expressions of the schema's patterns
  // compiled from one document to the next.
  static valijson::Validator validator(valijson::Validator::kStrongTypes);
  valijson::ValidationResults results;
  const valijson::adapters::NlohmannJsonAdapter adapter(normalized);
  if (!validator.validate(CompiledSchema(), adapter, &results)) {
    // The errors are about the normalized copy, so the values quoted are looked up there too.
    throw FirstError(results, normalized);
  }
  return normalized;
}

SchemaPlace SchemaPlace::Root() {
  SchemaPlace place;
  place.Add(ScenarioSchema());
  return place;
}

// Flattens a subschema into the list of nodes that apply together. A node goes in before its allOf
// members, which sets what "first" means in Keyword and Expected. The schema must not have a $ref
// that leads back to itself through $ref and allOf alone, or this would not end.
void SchemaPlace::Add(const Json& node) {
  if (node.is_object()) {
    if (const auto ref = node.find("$ref"); ref != node.end()) {
      // A reference into the schema itself; in draft 7 the keywords beside $ref do not count.
      const std::string target = ref->get<std::string>();
      // "#/definitions/x" becomes the pointer "/definitions/x"; at() throws if the schema has
      // nothing there. Going through Add again follows a reference to a reference.
      Add(ScenarioSchema().at(Json::json_pointer(target.substr(target.find('#') + 1))));
      return;
    }
    nodes_.push_back(&node);
    if (const auto all = node.find("allOf"); all != node.end()) {
      for (const Json& each : *all) {
        Add(each);
      }
    }
    return;
  }
  nodes_.push_back(&node); // a boolean schema
}

// Each node answers for itself: its "properties" entry if it has one for the key, else its
// "additionalProperties". So a key that one allOf member lists is still forbidden when another
// member does not list it and has additionalProperties false. An empty result means that nothing
// restricts the value.
SchemaPlace SchemaPlace::Key(const std::string& key) const {
  SchemaPlace place;
  for (const Json* node : nodes_) {
    if (!node->is_object()) {
      continue;
    }
    if (const auto properties = node->find("properties");
        properties != node->end() && properties->contains(key)) {
      place.Add(properties->at(key));
    } else if (const auto extra = node->find("additionalProperties"); extra != node->end()) {
      place.Add(*extra);
    }
  }
  return place;
}

SchemaPlace SchemaPlace::Element() const {
  SchemaPlace place;
  for (const Json* node : nodes_) {
    if (node->is_object() && node->contains("items")) {
      place.Add(node->at("items"));
    }
  }
  return place;
}

bool SchemaPlace::Forbidden() const {
  for (const Json* node : nodes_) {
    // The nodes apply together, so a single false one is enough.
    if (node->is_boolean() && !node->get<bool>()) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> SchemaPlace::Keys() const {
  std::vector<std::string> keys;
  for (const Json* node : nodes_) {
    if (!node->is_object() || !node->contains("properties")) {
      continue;
    }
    for (const auto& [key, value] : node->at("properties").items()) {
      // Key() asks the whole place, so a key listed by one node is left out when another node
      // refuses it.
      if (std::find(keys.begin(), keys.end(), key) == keys.end() && !Key(key).Forbidden()) {
        keys.push_back(key);
      }
    }
  }
  return keys;
}

// Each node that states a type has to name this one, and at least one must state a type.
// ["integer", "string"] takes "integer", but not beside a node of type "string". Names are
// compared as written, so "number" does not take "integer".
bool SchemaPlace::TakesType(const std::string& type) const {
  bool stated = false;
  for (const Json* node : nodes_) {
    if (!node->is_object() || !node->contains("type")) {
      continue;
    }
    const Json& types = node->at("type");
    const bool takes = types.is_array() ? std::find(types.begin(), types.end(), type) != types.end()
                                        : types == type;
    if (!takes) {
      return false;
    }
    stated = true;
  }
  return stated;
}

const Json& SchemaPlace::Keyword(const std::string& keyword) const {
  // Static, so that the reference returned for an absent keyword stays valid.
  static const Json kNone;
  for (const Json* node : nodes_) {
    if (node->is_object() && node->contains(keyword)) {
      return node->at(keyword);
    }
  }
  return kNone;
}

} // namespace mbsim
