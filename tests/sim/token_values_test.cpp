/*
 * Checks the numeric accessors of a board's token values against the token table, and the table
 * against itself. The tests walk tokens::AllTokens, so a new row is covered without a change here.
 * Tokens of GuidPointer width are skipped in the numeric walks, because NumericToken throws for a
 * GUID token; the default GUID is compared directly.
 */
#include "sim/board/token_values.h"

#include <gtest/gtest.h>

#include <set>

#include "pi/config_tokens.h"

namespace {

namespace tokens = pi::tokens;

// U8 is the one width masked to a byte: 0xA5A5A5A5 is expected back as 0xA5 there and whole for
// the other numeric tokens.
uint32_t WidthMask(tokens::TokenWidth width) {
  return width == tokens::TokenWidth::U8 ? 0xFFu : 0xFFFFFFFFu;
}

TEST(TokenValues, StartAtTheTablesDefaults) {
  const sim::TokenValues values;
  for (const tokens::ConfigToken& token : tokens::AllTokens) {
    if (token.Width != tokens::TokenWidth::GuidPointer) {
      EXPECT_EQ(sim::NumericToken(values, token), token.Default) << token.Name;
    }
  }
  EXPECT_EQ(values.tpm_device_instance, tokens::DefaultTpmDeviceInstance);
}

// Each numeric token has a field of its own, as wide as the token: setting one changes no other.
TEST(TokenValues, EachNumericTokenHasItsOwnFieldOfItsWidth) {
  for (const tokens::ConfigToken& token : tokens::AllTokens) {
    if (token.Width == tokens::TokenWidth::GuidPointer) {
      continue;
    }
    // Fresh values for each token, or the fields set in earlier rounds would look like changes
    // made by this one.
    sim::TokenValues values;
    sim::SetNumericToken(values, token, 0xA5A5A5A5u);
    EXPECT_EQ(sim::NumericToken(values, token), 0xA5A5A5A5u & WidthMask(token.Width)) << token.Name;
    for (const tokens::ConfigToken& other : tokens::AllTokens) {
      if (other.Number != token.Number && other.Width != tokens::TokenWidth::GuidPointer) {
        EXPECT_EQ(sim::NumericToken(values, other), other.Default)
            << token.Name << " changed " << other.Name;
      }
    }
  }
}

TEST(TokenValues, RefuseTheGuidToken) {
  EXPECT_THROW(sim::NumericToken(sim::TokenValues{}, tokens::TpmDeviceInstance),
               std::invalid_argument);
}

TEST(TokenTable, NamesNumbersAndScenarioKeysAreUnique) {
  std::set<uint32_t> numbers;
  std::set<std::string> names;
  std::set<std::string> keys;
  for (const tokens::ConfigToken& token : tokens::AllTokens) {
    EXPECT_TRUE(numbers.insert(token.Number).second) << token.Number;
    EXPECT_TRUE(names.insert(token.Name).second) << token.Name;
    // A token may have no scenario key; a null one must not reach the set, which would build a
    // std::string from it.
    if (token.ScenarioKey != nullptr) {
      EXPECT_TRUE(keys.insert(token.ScenarioKey).second) << token.ScenarioKey;
    }
  }
}

} // namespace
