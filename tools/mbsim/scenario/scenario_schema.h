// The scenario language's one statement: docs/scenario.schema.json, a JSON Schema (draft 7) that
// gives every key of a scenario its type, enumeration, range and required keys and refuses
// unknown keys. mbsim embeds it when it is built and validates each scenario against it with
// valijson before mapping the document onto its values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mbsim {

// The schema's text as it was when mbsim was built (generated from docs/scenario.schema.json).
std::string_view ScenarioSchemaText();
const nlohmann::json& ScenarioSchema();

// Checks a scenario document against the schema and returns it with each integer written as a
// string (decimal or 0x hexadecimal, where the schema takes an integer) turned into its number,
// so that the schema's ranges hold for those too. Throws an mbsim::Error naming the JSON pointer
// of the first value the schema refuses. The checks of schema_limits.h come first.
nlohmann::json ValidateScenario(const nlohmann::json& document);

// The subschemas that apply to one value of a document, reached from the schema's root by key and
// by array element, $ref and allOf followed. Only the keywords the schema uses are understood:
// type, enum, pattern, format (mbsim's own formats, schema_limits.h), minimum, maximum,
// multipleOf, minItems, maxItems, uniqueItems, minLength, maxLength, properties,
// additionalProperties, required, items, allOf, $ref and the annotations.
class SchemaPlace {
public:
  static SchemaPlace Root();
  SchemaPlace Key(const std::string& key) const;
  SchemaPlace Element() const;

  const std::vector<const nlohmann::json*>& nodes() const { return nodes_; }
  // A false schema applies: no value is allowed here.
  bool Forbidden() const;
  // The keys an object may have here, in the schema's order (those allowed nowhere left out).
  std::vector<std::string> Keys() const;
  bool TakesType(const std::string& type) const;
  // The first node's value of a keyword, or null.
  const nlohmann::json& Keyword(const std::string& keyword) const;

private:
  void Add(const nlohmann::json& node);

  std::vector<const nlohmann::json*> nodes_;
};

} // namespace mbsim
