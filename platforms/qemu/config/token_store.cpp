/*
 * Keeps the module's configuration tokens in a persistent structure and serves them through two
 * PPI tables. LoadTokens has to run first: it fills the store from the defaults and the
 * configuration, or leaves it as the previous start left it. The Get and Set members all reach a
 * numeric value through Slot, which finds it by number and checks store and width; the TPM device
 * GUID has a field and a getter of its own. A request that does not fit the token table prints a
 * message and ends the run instead of returning an error status.
 */
#include "platforms/qemu/config/token_store.h"

#include "pi/config_tokens.h"
#include "pi/guids.h"
#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/debug_exit.h"

namespace qemu {
namespace {

namespace tokens = pi::tokens;

constexpr uint32_t StoreMagic = 0x4E4B5442; // "BTKN"
// The numeric tokens of the table, in its order; TpmDeviceInstance is kept apart.
constexpr uint32_t NumericTokenCount = [] {
  // Evaluated at build time, since the count sizes the arrays below. GUID tokens are left out
  // because their value does not fit a 32-bit slot.
  uint32_t count = 0;
  for (const tokens::ConfigToken& token : tokens::AllTokens) {
    count += token.Width != tokens::TokenWidth::GuidPointer ? 1 : 0;
  }
  return count;
}();

struct NumericTokenTable {
  tokens::ConfigToken Tokens[NumericTokenCount];
};

constexpr NumericTokenTable NumericTokens = [] {
  NumericTokenTable table{};
  uint32_t next = 0;
  // Applies the same filter as the count, so next ends exactly at NumericTokenCount. The resulting
  // index is shared: Tokens[i] describes the value held in persistent.Values[i].
  for (const tokens::ConfigToken& token : tokens::AllTokens) {
    if (token.Width != tokens::TokenWidth::GuidPointer) {
      table.Tokens[next++] = token;
    }
  }
  return table;
}();

// Magic marks the rest as filled in by LoadTokens. HasTpmDeviceInstance is separate from the GUID
// because a token without a value differs from one that holds the GUID for no TPM.
struct PersistentTokens {
  uint32_t Magic;
  uint32_t Values[NumericTokenCount];
  pi::Guid TpmDeviceInstance;
  uint8_t HasTpmDeviceInstance;
};

// Nothing may be assumed about its contents at power-on; LoadTokens writes every field before the
// first use.
[[gnu::section(".persist")]] PersistentTokens persistent;

[[noreturn]] void TokenFault(const char* what, pi::Uintn number) {
  console::Text("qemurom: error ");
  console::Text(what);
  console::Text(" token ");
  console::Dec(static_cast<uint32_t>(number));
  console::Char('\n');
  ExitQemu(ExitCode::PlatformError);
}

// Returns a reference, so getters and setters share one lookup and one set of checks. The number
// is matched first, which lets a wrong store or width be reported as such rather than as an
// unknown token.
uint32_t& Slot(pi::Uintn number, tokens::TokenStore store, tokens::TokenWidth width) {
  for (uint32_t i = 0; i < NumericTokenCount; ++i) {
    if (NumericTokens.Tokens[i].Number == number) {
      if (NumericTokens.Tokens[i].Store != store) {
        TokenFault("wrong configuration PPI for", number);
      }
      if (NumericTokens.Tokens[i].Width != width) {
        TokenFault("wrong width for", number);
      }
      return persistent.Values[i];
    }
  }
  TokenFault("unknown", number);
}

void CheckTokenSpace(const pi::Guid* space, pi::Uintn number) {
  // A null space is treated like a foreign one, and the test comes first so that the comparison
  // never dereferences it.
  if (space == nullptr || !(*space == pi::guids::SecurityTokenSpaceGuid)) {
    TokenFault("wrong token space for", number);
  }
}

uint8_t TokenGet8(pi::Uintn number) {
  // Slots are 32 bits wide whatever the token's width; the cast keeps the low byte.
  return static_cast<uint8_t>(
      Slot(number, tokens::TokenStore::TokenPcdPpi, tokens::TokenWidth::U8));
}

uint32_t TokenGet32(pi::Uintn number) {
  return Slot(number, tokens::TokenStore::TokenPcdPpi, tokens::TokenWidth::U32);
}

pi::Status TokenSet8(pi::Uintn number, uint8_t value) {
  Slot(number, tokens::TokenStore::TokenPcdPpi, tokens::TokenWidth::U8) = value;
  return pi::EFI_SUCCESS;
}

pi::Status TokenSet32(pi::Uintn number, uint32_t value) {
  Slot(number, tokens::TokenStore::TokenPcdPpi, tokens::TokenWidth::U32) = value;
  return pi::EFI_SUCCESS;
}

uint8_t PcdGet8(const pi::Guid* space, pi::Uintn number) {
  CheckTokenSpace(space, number);
  return static_cast<uint8_t>(
      Slot(number, tokens::TokenStore::SecurityTokenSpace, tokens::TokenWidth::U8));
}

void* PcdGetPtr(const pi::Guid* space, pi::Uintn number) {
  CheckTokenSpace(space, number);
  if (number != tokens::TpmDeviceInstance.Number) {
    TokenFault("GetPtr of", number);
  }
  // The caller gets a pointer into the store itself, not to a copy. Null stands for a token left
  // unset, while a declared absence of a TPM still yields a GUID.
  return persistent.HasTpmDeviceInstance != 0 ? &persistent.TpmDeviceInstance : nullptr;
}

pi::Status PcdSet8(const pi::Guid* space, pi::Uintn number, uint8_t value) {
  CheckTokenSpace(space, number);
  Slot(number, tokens::TokenStore::SecurityTokenSpace, tokens::TokenWidth::U8) = value;
  return pi::EFI_SUCCESS;
}

// A member the module must never call: it names its position and ends the run.
template <uint32_t Store, uint32_t Position> pi::Status UnusedMember() {
  console::Text(Store == 0 ? "qemurom: error EFI_PEI_PCD_PPI" : "qemurom: error TokenPcdPpi");
  console::Text(" member ");
  console::Dec(Position);
  console::Text(" is not provided\n");
  ExitQemu(ExitCode::PlatformError);
}

// Filled at run time: a member's address as an untyped slot is no constant expression.
pi::EFI_PEI_PCD_PPI pcdPpi;
pi::TokenPcdPpi tokenPcdPpi;
pi::EFI_PEI_PPI_DESCRIPTOR configPpis[2];

// Fills the table's Count slots with the traps of their positions.
template <uint32_t Store, uint32_t Count, uint32_t Position = 0> void FillUnused(void** slots) {
  slots[Position] = reinterpret_cast<void*>(&UnusedMember<Store, Position>);
  // The recursion is resolved at build time and stops at the last slot, so a table of 3 slots
  // instantiates positions 0, 1 and 2.
  if constexpr (Position + 1 < Count) {
    FillUnused<Store, Count, Position + 1>(slots);
  }
}

} // namespace

void LoadTokens(const PlatformConfig& config, bool powerOn) {
  // Both conditions are needed: after power-on a leftover magic must not count, and after a reset
  // the magic shows that an earlier start filled the store. On this path config is ignored
  // altogether.
  if (!powerOn && persistent.Magic == StoreMagic) {
    return;
  }
  // Defaults go in first so that the configuration overrides just the tokens it names.
  for (uint32_t i = 0; i < NumericTokenCount; ++i) {
    persistent.Values[i] = NumericTokens.Tokens[i].Default;
  }
  for (uint32_t t = 0; t < config.TokenCount; ++t) {
    bool known = false;
    for (uint32_t i = 0; i < NumericTokenCount; ++i) {
      // The match is by number alone, whichever PPI serves the token. TpmDeviceInstance is not in
      // this table, so setting it by number ends the run as unknown.
      if (NumericTokens.Tokens[i].Number == config.Tokens[t].Number) {
        persistent.Values[i] = config.Tokens[t].Value;
        known = true;
      }
    }
    if (!known) {
      console::Text("qemurom: error ");
      console::Text(config_format::FileName);
      console::Text(" sets token ");
      console::Dec(config.Tokens[t].Number);
      console::Text(", which is none of the module's numeric tokens\n");
      ExitQemu(ExitCode::PlatformError);
    }
  }
  persistent.HasTpmDeviceInstance = config.Tpm == TpmDeclared::Unset ? 0 : 1;
  switch (config.Tpm) {
  case TpmDeclared::Tpm20:
    persistent.TpmDeviceInstance = tokens::DefaultTpmDeviceInstance;
    break;
  case TpmDeclared::Tpm12:
    persistent.TpmDeviceInstance = pi::guids::TpmInstanceTpm12;
    break;
  case TpmDeclared::None:
  case TpmDeclared::Unset:
    // For Unset this merely gives the field a defined value: HasTpmDeviceInstance is 0, so neither
    // PcdGetPtr nor PrintTokens shows it.
    persistent.TpmDeviceInstance = pi::guids::TpmInstanceNone;
    break;
  }
  persistent.Magic = StoreMagic;
}

const pi::EFI_PEI_PPI_DESCRIPTOR* ConfigPpiDescriptors() {
  // The traps have to go in before the real members, because this call overwrites every slot of
  // the table. It treats the table as a plain array of pointers.
  FillUnused<0, sizeof(pcdPpi) / sizeof(void*)>(reinterpret_cast<void**>(&pcdPpi));
  pcdPpi.Get8 = PcdGet8;
  pcdPpi.GetPtr = PcdGetPtr;
  pcdPpi.Set8 = PcdSet8;
  FillUnused<1, sizeof(tokenPcdPpi) / sizeof(void*)>(reinterpret_cast<void**>(&tokenPcdPpi));
  tokenPcdPpi.TokenGet8 = TokenGet8;
  tokenPcdPpi.TokenGet32 = TokenGet32;
  tokenPcdPpi.TokenSet8 = TokenSet8;
  tokenPcdPpi.TokenSet32 = TokenSet32;
  configPpis[0] = {pi::EFI_PEI_PPI_DESCRIPTOR_PPI, &pi::guids::EFI_PEI_PCD_PPI, &pcdPpi};
  // The terminate flag belongs on the last descriptor, as it is what ends the list for whoever
  // walks it.
  configPpis[1] = {pi::EFI_PEI_PPI_DESCRIPTOR_PPI | pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                   &pi::guids::TokenPcdPpi, &tokenPcdPpi};
  return configPpis;
}

void PrintTokens() {
  for (uint32_t i = 0; i < NumericTokenCount; ++i) {
    console::Text("mb: token ");
    console::Dec(NumericTokens.Tokens[i].Number);
    console::Char(' ');
    console::Hex(persistent.Values[i]);
    console::Char('\n');
  }
  if (persistent.HasTpmDeviceInstance != 0) {
    console::Text("mb: token ");
    console::Dec(tokens::TpmDeviceInstance.Number);
    console::Char(' ');
    console::HexBytes(&persistent.TpmDeviceInstance, sizeof(pi::Guid));
    console::Char('\n');
  }
}

uint32_t ActiveHashMaskToken() {
  return Slot(tokens::ActiveHashMask.Number, tokens::ActiveHashMask.Store,
              tokens::ActiveHashMask.Width);
}

} // namespace qemu
