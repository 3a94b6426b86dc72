// The scenario schema is the one statement of the scenario language: mbsim carries the file as it
// is in docs/, the reference in docs/scenario.md documents exactly its keys, it uses only what
// mbsim's reading of it understands, its algorithm names are the event-log library's, and every
// example scenario matches it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "pi/tpm_algorithms.h"
#include "tests/tools/mbsim/run_helpers.h"
#include "tools/mbsim/error/error.h"
#include "tools/mbsim/scenario/scenario.h"
#include "tools/mbsim/scenario/scenario_schema.h"

namespace {

using nlohmann::json;
using testing::ElementsAreArray;

// Holds the scenario schema, its written reference, the example scenarios and the validator to one
// another. One group of tests walks the schema through SchemaPlace and compares the keys it finds
// with the tables parsed out of the Markdown reference, in both directions. Another walks the raw
// JSON of the schema and checks its keywords and algorithm names. The rest feed documents to
// ValidateScenario and ParseScenario and check the converted values, the mapped bytes and the
// errors.
const std::filesystem::path kDocs = MBSIM_DOCS_DIR;

using KeySet = std::set<std::string>;

// Every object the schema describes, by its path from the top level ("" for the document,
// "boot_guard.fit_entries[]" for an element): the keys it may have.
void CollectObjects(const mbsim::SchemaPlace& place, const std::string& path,
                    std::map<std::string, KeySet>& objects) {
  const std::vector<std::string> keys = place.Keys();
  // A place without keys, such as a number or an array, gets no entry, so the reference needs no
  // table for it.
  if (!keys.empty()) {
    objects[path] = KeySet(keys.begin(), keys.end());
  }
  for (const std::string& key : keys) {
    const std::string child = path.empty() ? key : path + "." + key;
    const mbsim::SchemaPlace value = place.Key(key);
    // The recursion keeps no record of places already visited, so it ends only if the schema's
    // objects nest to a finite depth.
    CollectObjects(value, child, objects);
    const mbsim::SchemaPlace element = value.Element();
    if (!element.nodes().empty()) {
      // An array's own path is not recorded, only that of its elements: from "boot_guard" the walk
      // reaches "boot_guard.fit_entries[]" and then "boot_guard.fit_entries[].match".
      CollectObjects(element, child + "[]", objects);
    }
  }
}

std::vector<std::string> Backticked(const std::string& text) {
  std::vector<std::string> found;
  static const std::regex kCode("`([^`]+)`");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kCode);
       it != std::sregex_iterator(); ++it) {
    // Group 1 is the text without its backticks: "`a`, `b`" gives a and b.
    found.push_back((*it)[1]);
  }
  return found;
}

// The key tables of docs/scenario.md: each heading that names paths in backticks ("The top level"
// names the document) is followed by a table whose first column holds the keys of those objects.
struct DocumentedTable {
  std::vector<std::string> paths;
  KeySet keys;
};

std::vector<DocumentedTable> DocumentedTables(const std::string& text) {
  std::vector<DocumentedTable> tables;
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> paths;
  while (std::getline(lines, line)) {
    // Every heading replaces the paths, so the rows below a heading that names none are skipped
    // until the next one that does.
    if (line.starts_with("#")) {
      paths = line.find("The top level") != std::string::npos ? std::vector<std::string>{""}
                                                              : Backticked(line);
      if (!paths.empty()) {
        // The entry is made at the heading, before any row is seen, which is why tables.back()
        // below is there to be filled. A heading with paths but no table keeps an empty key set,
        // and the comparison with the schema then fails.
        tables.push_back({paths, {}});
      }
    } else if (line.starts_with("|") && !paths.empty()) {
      // The text between the first two bars: "| `size` | integer |" gives " `size` ". Keys
      // mentioned in later columns are not counted, and a header or separator row adds nothing as
      // long as its first cell has no backticks.
      const std::string first = line.substr(1, line.find('|', 1) - 1);
      for (const std::string& key : Backticked(first)) {
        tables.back().keys.insert(key);
      }
    }
  }
  return tables;
}

TEST(ScenarioSchema, MbsimCarriesTheSchemaAsDocsHoldsIt) {
  EXPECT_EQ(std::string(mbsim::ScenarioSchemaText()),
            eventlog_test::ReadText(kDocs / "scenario.schema.json"));
  EXPECT_EQ(mbsim::ScenarioSchema()["$schema"], "http://json-schema.org/draft-07/schema#");
}

TEST(ScenarioSchema, TheReferenceDocumentsEveryKeyOfTheSchemaAndNoOther) {
  std::map<std::string, KeySet> objects;
  CollectObjects(mbsim::SchemaPlace::Root(), "", objects);
  // These two show that the walk reached the document itself and an object deep inside an array.
  // Without them an empty walk would leave the last loop of this test nothing to check.
  ASSERT_TRUE(objects.contains(""));
  ASSERT_TRUE(objects.contains("boot_guard.fit_entries[].match"));

  std::set<std::string> documented;
  for (const DocumentedTable& table :
       DocumentedTables(eventlog_test::ReadText(kDocs / "scenario.md"))) {
    KeySet schema_keys;
    for (const std::string& path : table.paths) {
      EXPECT_TRUE(objects.contains(path))
          << "scenario.md documents `" << path << "`, which the schema does not have";
      // One table may stand for several objects, so it is held to the union of their keys.
      schema_keys.insert(objects[path].begin(), objects[path].end());
      documented.insert(path);
    }
    // ElementsAreArray compares in order, which works here because both sides are sorted sets.
    EXPECT_THAT(table.keys, ElementsAreArray(schema_keys))
        << "the keys documented under `" << table.paths.front() << "`";
  }
  for (const auto& [path, keys] : objects) {
    EXPECT_TRUE(documented.contains(path))
        << "scenario.md has no table of `" << (path.empty() ? "the top level" : path) << "`";
  }
}

// The keywords the schema may use: those that mbsim's reading of it (SchemaPlace, the integer
// strings and the messages) understands, and annotations.
void CheckKeywords(const json& schema, const std::string& where) {
  static const std::set<std::string> kKnown = {"$schema",     "$comment",    "$ref",
                                               "title",       "description", "definitions",
                                               "type",        "enum",        "pattern",
                                               "format",      "minimum",     "maximum",
                                               "multipleOf",  "minItems",    "maxItems",
                                               "uniqueItems", "minLength",   "maxLength",
                                               "required",    "properties",  "additionalProperties",
                                               "items",       "allOf"};
  // A schema may be just true or false; the recursion into additionalProperties below meets false
  // this way.
  if (schema.is_boolean()) {
    return;
  }
  ASSERT_TRUE(schema.is_object()) << where;
  for (const auto& [keyword, value] : schema.items()) {
    EXPECT_TRUE(kKnown.contains(keyword)) << where << " uses " << keyword;
  }
  // A pattern meets only strings whose length mbsim has checked first (schema_limits.h); the
  // formats are mbsim's own, checked without a regular expression.
  if (schema.contains("pattern")) {
    EXPECT_TRUE(schema.contains("maxLength")) << where << ": a pattern needs a maxLength";
    EXPECT_LE(schema.value("maxLength", 0), 64) << where;
  }
  if (schema.contains("format")) {
    EXPECT_THAT(schema["format"].get<std::string>(),
                testing::AnyOf("hex-bytes", "hex-bytes-or-computed"))
        << where;
    EXPECT_FALSE(schema.contains("pattern")) << where << ": a format replaces a pattern";
  }
  if (schema.contains("$ref")) {
    EXPECT_EQ(schema.size(), 1u) << where << ": keywords beside $ref do not count in draft 7";
    EXPECT_TRUE(schema["$ref"].get<std::string>().starts_with("#/definitions/")) << where;
  }
  // The type may be one name or a list of names, so a place that takes an object or null counts as
  // an object too. Where there is no type, the null default matches neither form.
  const json type = schema.value("type", json());
  const bool object = type == "object" || (type.is_array() && std::find(type.begin(), type.end(),
                                                                        "object") != type.end());
  if (object) {
    // The default is null rather than false, so an object schema that leaves the keyword out fails
    // as well.
    EXPECT_EQ(schema.value("additionalProperties", json()), false)
        << where << " must refuse unknown keys";
  }
  // The members of these two are names chosen by the schema, not keywords, so only their values
  // are checked.
  for (const char* group : {"definitions", "properties"}) {
    if (schema.contains(group)) {
      for (const auto& [name, each] : schema[group].items()) {
        CheckKeywords(each, where + "/" + group + "/" + name);
      }
    }
  }
  for (const char* single : {"items", "additionalProperties"}) {
    if (schema.contains(single)) {
      CheckKeywords(schema[single], where + "/" + single);
    }
  }
  if (schema.contains("allOf")) {
    for (size_t i = 0; i < schema["allOf"].size(); ++i) {
      // The path grows with each level, as in "#/definitions/ibb/allOf/0", so that a failure says
      // where in the schema it is.
      CheckKeywords(schema["allOf"][i], where + "/allOf/" + std::to_string(i));
    }
  }
}

TEST(ScenarioSchema, UsesOnlyKeywordsMbsimUnderstandsAndRefusesUnknownKeys) {
  CheckKeywords(mbsim::ScenarioSchema(), "#");
}

TEST(ScenarioSchema, ItsAlgorithmNamesAreThePlatformsAlgorithmTable) {
  std::vector<std::string> names;
  for (const pi::HashAlgorithm& algorithm : pi::HashAlgorithms) {
    names.push_back(algorithm.ReportName);
  }
  const json& definitions = mbsim::ScenarioSchema()["definitions"];
  // The order counts here: the enum must list the names as the platform's table does.
  EXPECT_THAT(definitions["algorithm"]["enum"].get<std::vector<std::string>>(),
              ElementsAreArray(names));
  std::vector<std::string> with_null = names;
  // In this enum "null" is a string like the other names, not a JSON null, and comes last.
  with_null.push_back("null");
  EXPECT_THAT(definitions["ibb"]["properties"]["post_ibb_algorithm"]["enum"]
                  .get<std::vector<std::string>>(),
              ElementsAreArray(with_null));
  std::vector<std::string> digest_keys;
  for (const auto& [name, schema] :
       definitions["measurement"]["properties"]["digests"]["properties"].items()) {
    digest_keys.push_back(name);
  }
  // The order cannot be compared here, because nlohmann::json keeps an object's members sorted by
  // key and not as they were written.
  EXPECT_THAT(digest_keys, testing::UnorderedElementsAreArray(names));
}

class ExampleAgainstTheSchema : public testing::TestWithParam<std::string> {};

TEST_P(ExampleAgainstTheSchema, MatchesItAndNamesIt) {
  std::ifstream file(mbsim_test::ExamplePath(GetParam()));
  const json document = json::parse(file);
  EXPECT_NO_THROW(mbsim::ValidateScenario(document));
  ASSERT_TRUE(document.contains("$schema"));
  // The $schema of an example is a path relative to the example's own directory. The check below
  // asks whether both paths lead to the same file, so their spelling may differ.
  const std::filesystem::path named =
      mbsim_test::ExamplePath(GetParam()).parent_path() / document["$schema"].get<std::string>();
  EXPECT_TRUE(std::filesystem::equivalent(named, kDocs / "scenario.schema.json")) << named;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ExampleAgainstTheSchema,
                         testing::ValuesIn(mbsim_test::ExampleScenarios()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // The example's name becomes part of the test's name, where gtest
                           // accepts only letters, digits and underscores, and no name twice.
                           return info.param;
                         });

TEST(ScenarioValidation, IntegersWrittenAsStringsBecomeNumbersWhereTheSchemaTakesAnInteger) {
  const json valid = mbsim::ValidateScenario(json::parse(R"({
    "description": "12",
    "tokens": {"startup_policy": "0x10", "scrtm_policy": "7"},
    "crypto": {"null_members": ["0x10", 3, "version", "sha1.feed"]},
    "measurements": [{"event_type": "0x80000001"}, {"event_type": "EV_POST_CODE"}],
    "boot_guard": {"fit_entries": [{"type": "startup_acm", "address": "0xFFFC0000"}]}
  })"));
  // The description is a string in the schema, so "12" stays text although it could be read as a
  // number.
  EXPECT_EQ(valid["description"], "12");
  EXPECT_EQ(valid["tokens"]["startup_policy"], 16);
  EXPECT_EQ(valid["tokens"]["scrtm_policy"], 7);
  // Each element of a mixed list is converted on its own: "0x10" becomes 16, while the names
  // beside it stay strings.
  EXPECT_EQ(valid["crypto"]["null_members"], json::parse(R"([16, 3, "version", "sha1.feed"])"));
  EXPECT_EQ(valid["measurements"][0]["event_type"], 0x80000001u);
  EXPECT_EQ(valid["measurements"][1]["event_type"], "EV_POST_CODE");
  EXPECT_EQ(valid["boot_guard"]["fit_entries"][0]["type"], "startup_acm");
  EXPECT_EQ(valid["boot_guard"]["fit_entries"][0]["address"], 0xFFFC0000u);
}

// "c3 5A5A c3 5A5A ...": bytes, some with a space after them.
std::string HexOf(size_t bytes) {
  std::string hex = "  ";
  for (size_t i = 0; i < bytes; ++i) {
    // Byte i is C3 where i is a multiple of 3 and 5A elsewhere, in both letter cases. HexOf(3)
    // gives "  c3 5A5A", so spaces before the first byte are covered too.
    hex += (i % 3 == 0 ? "c3 " : "5A");
  }
  return hex;
}

// Byte strings of any length are read without a regular expression (one of 20,000 bytes
// overflowed std::regex's stack), spaces between the bytes.
TEST(ScenarioValidation, AMegabyteOfHexIsAcceptedAndMapped) {
  const size_t megabyte = 1u << 20;
  const size_t digest_bytes = 30000; // an IBB element holds less than 64 KiB
  // In nlohmann's brace notation a list of pairs that each start with a string is an object, and
  // any other list is an array. The extra braces around the measurement and around the digest
  // therefore make arrays of one element.
  const json document = {
      {"measurements", {{{"data", {{"hex", HexOf(megabyte)}}}, {"event", {{"hex", HexOf(3)}}}}}},
      {"boot_guard",
       {{"boot_policy_manifest",
         {{"ibb", {{"digests", {{{"algorithm", "sha256"}, {"digest", HexOf(digest_bytes)}}}}}}}}}},
  };
  const mbsim::Scenario scenario = mbsim::ParseScenario(document, ".");
  ASSERT_EQ(scenario.board.measurements.size(), 1u);
  const std::vector<uint8_t>& data = scenario.board.measurements[0].data;
  ASSERT_EQ(data.size(), megabyte);
  EXPECT_THAT(std::vector<uint8_t>(data.begin(), data.begin() + 4),
              ElementsAreArray({0xC3, 0x5A, 0x5A, 0xC3}));
  // For a megabyte, 1048575 is divisible by 3, so the last byte is C3 and the text ends with a
  // space, which must not add a byte.
  EXPECT_EQ(data.back(), (megabyte - 1) % 3 == 0 ? 0xC3 : 0x5A);
  EXPECT_THAT(scenario.board.measurements[0].event, ElementsAreArray({0xC3, 0x5A, 0x5A}));
  // The IBB element holds the digest as written.
  EXPECT_GT(scenario.boot_guard.Flash().boot_policy_manifest.elements.front().size(), digest_bytes);
}

TEST(ScenarioValidation, ErrorsNameTheValuesPointerEscapedAsRfc6901Asks) {
  try {
    mbsim::ValidateScenario(json::parse(R"({"tpm": {"a/b~c": 1}})"));
    FAIL() << "an unknown key was accepted";
  } catch (const mbsim::Error& error) {
    // In a JSON pointer "/" separates the keys, so within a key it is written ~1, and ~ itself ~0:
    // the key a/b~c becomes a~1b~0c.
    EXPECT_EQ(error.pointer(), "/tpm/a~1b~0c");
    EXPECT_EQ(error.problem(), "unknown key");
  }
}

TEST(ScenarioValidation, ASchemaKeyChangesNothing) {
  const mbsim::Scenario named =
      mbsim::ParseScenario(json::parse(R"({"$schema": "../docs/scenario.schema.json"})"), ".");
  // An empty document gives the scenario with all its defaults, against which the one that only
  // names its schema is compared.
  const mbsim::Scenario plain = mbsim::ParseScenario(json::object(), ".");
  EXPECT_EQ(named.description, plain.description);
  EXPECT_EQ(named.board.tpm.banks, plain.board.tpm.banks);
}

} // namespace
