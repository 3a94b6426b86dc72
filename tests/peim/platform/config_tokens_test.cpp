/*
 * Drives the module's numbered configuration access functions against the simulated stores,
 * checking both the values that come back and what the store recorded. The first tests run on the
 * shared platform fixture, whose config object logs accesses and faults. The last builds a bare
 * machine of its own instead, to pin what the same functions return when they find no store.
 */
#include "peim/platform/config_tokens.h"
#include "pi/guids.h"
#include "tests/common/platform_fixture.h"

namespace {

using ConfigTokenTest = PlatformTest;

struct TokenCase {
  UINTN token;
  unsigned width;
};

TEST_F(ConfigTokenTest, TokenPcdTokensAreReachedByNumberWithTheirWidths) {
  const TokenCase cases[] = {{461, 4}, {464, 4}, {465, 1}, {467, 1}, {468, 1}};
  for (const TokenCase& c : cases) {
    // Dropping the earlier records lets the size check below count just this token's one write and
    // one read.
    config.ClearAccesses();
    if (c.width == 4) {
      TokenSet32(c.token, 0x12345678);
      EXPECT_EQ(TokenGet32(c.token), 0x12345678u) << c.token;
    } else {
      TokenSet8(c.token, 0x5A);
      EXPECT_EQ(TokenGet8(c.token), 0x5A) << c.token;
    }
    ASSERT_EQ(config.Accesses().size(), 2u);
    for (const sim::TokenAccess& a : config.Accesses()) {
      EXPECT_EQ(a.store, sim::TokenStore::TokenPcd);
      EXPECT_EQ(a.token, c.token);
      EXPECT_EQ(a.width, c.width);
    }
  }
  EXPECT_TRUE(config.Faults().empty());
}

TEST_F(ConfigTokenTest, SecurityTokensAreReachedUnderTheirTokenSpace) {
  for (UINTN token : {UINTN{0x1001E}, UINTN{0x1001F}}) {
    SecurityPcdSet8(token, 2);
    EXPECT_EQ(SecurityPcdGet8(token), 2) << token;
    EXPECT_EQ(config.GetSecurity8(token), 2);
  }
  config.SetTpmDeviceInstance(pi::guids::TpmInstanceTpm12);
  const auto* instance = static_cast<const pi::Guid*>(SecurityPcdGetPtr(0x1000F));
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(*instance, pi::guids::TpmInstanceTpm12);
  EXPECT_TRUE(config.Faults().empty());
}

TEST_F(ConfigTokenTest, WrongWidthIsAFaultOfTheStore) {
  // Token 464 is four bytes wide in the table above, so a one-byte read has to add exactly one
  // fault.
  TokenGet8(464);
  EXPECT_EQ(config.Faults().size(), 1u);
}

TEST(ConfigTokenAbsentTest, MissingStoresReadAsNotDeterminedAndIgnoreWrites) {
  sim::Machine machine;
  sim::MachineBinding binding{machine};
  sim::PeiFoundation foundation{machine};
  EXPECT_EQ(TokenGet32(464), 0u);
  // The fallback differs by accessor: 0 from the 32-bit read, 0xFF from the byte read and null
  // from the pointer read. Callers of the pointer form must therefore test for null.
  EXPECT_EQ(SecurityPcdGet8(0x1001E), 0xFF);
  EXPECT_EQ(SecurityPcdGetPtr(0x1000F), nullptr);
  TokenSet32(464, 1);
  SecurityPcdSet8(0x1001E, 1);
}

} // namespace
