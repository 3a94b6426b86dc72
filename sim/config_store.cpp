/*
 * Serves the platform's configuration tokens to PEI code through two PPIs, backed by one map for
 * each token store. The constructor fills the maps from the token table and installs the PPIs.
 * Their static callbacks find the object through a global pointer, so only one store can exist at
 * a time. Numeric accesses pass through Read and Write, which log them and record misuse in
 * faults_ instead of throwing. Set, Get and the Security8 pair are the simulator's own way in and
 * leave no trace in the log.
 */
#include "sim/config_store.h"

#include <stdexcept>

namespace sim {

namespace {
// The PPI functions are plain function pointers without a context argument, so this is how they
// reach the store.
ConfigStore* g_active_store = nullptr;
}

ConfigStore::ConfigStore(PeiFoundation& foundation) {
  if (g_active_store != nullptr) {
    throw std::logic_error("only one configuration store may exist at a time");
  }
  for (const pi::tokens::ConfigToken& token : pi::tokens::AllTokens) {
    // A GUID token has no numeric value; PcdGetPtr answers it from tpm_instance_.
    if (token.Width == pi::tokens::TokenWidth::GuidPointer) {
      continue;
    }
    // Separate maps keep a token of one store from being found through the other's PPI.
    std::map<pi::Uintn, Token>& tokens =
        token.Store == pi::tokens::TokenStore::TokenPcdPpi ? token_pcd_ : security_pcd_;
    tokens[token.Number] = Token{static_cast<unsigned>(token.Width), token.Default};
  }
  pcd_ppi_.Get8 = PcdGet8;
  pcd_ppi_.GetPtr = PcdGetPtr;
  pcd_ppi_.Set8 = PcdSet8;
  token_ppi_.TokenGet8 = TokenGet8;
  token_ppi_.TokenGet32 = TokenGet32;
  token_ppi_.TokenSet8 = TokenSet8;
  token_ppi_.TokenSet32 = TokenSet32;
  // The descriptors point at members of this object, so it must stay at its address while the
  // foundation can still use them. The terminate flag belongs on the last descriptor only, as it
  // ends the list.
  descriptors_[0] = {pi::EFI_PEI_PPI_DESCRIPTOR_PPI, &pi::guids::EFI_PEI_PCD_PPI, &pcd_ppi_};
  descriptors_[1] = {pi::EFI_PEI_PPI_DESCRIPTOR_PPI | pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                     &pi::guids::TokenPcdPpi, &token_ppi_};
  // Set before the installation, so that a callback finds the store as soon as the PPIs are
  // visible.
  g_active_store = this;
  foundation.InstallPpi(descriptors_);
}

ConfigStore::~ConfigStore() {
  // A later PPI call then throws in Active instead of using a destroyed object.
  g_active_store = nullptr;
}

ConfigStore& ConfigStore::Active() {
  if (g_active_store == nullptr) {
    throw std::logic_error("configuration PPI called after its store was destroyed");
  }
  return *g_active_store;
}

std::map<pi::Uintn, ConfigStore::Token>& ConfigStore::Tokens(TokenStore store) {
  return store == TokenStore::TokenPcd ? token_pcd_ : security_pcd_;
}

void ConfigStore::Set(pi::Uintn token, uint64_t value) {
  auto it = token_pcd_.find(token);
  if (it == token_pcd_.end()) {
    throw std::invalid_argument("unknown TokenPcdPpi token " + std::to_string(token));
  }
  it->second.value = value;
}

uint64_t ConfigStore::Get(pi::Uintn token) const {
  // An unknown token throws std::out_of_range here, unlike Set, which throws
  // std::invalid_argument.
  return token_pcd_.at(token).value;
}

void ConfigStore::SetSecurity8(pi::Uintn token, uint8_t value) {
  auto it = security_pcd_.find(token);
  if (it == security_pcd_.end()) {
    throw std::invalid_argument("unknown EFI_PEI_PCD_PPI token " + std::to_string(token));
  }
  it->second.value = value;
}

uint8_t ConfigStore::GetSecurity8(pi::Uintn token) const {
  return static_cast<uint8_t>(security_pcd_.at(token).value);
}

// An unknown token or a wrong width yields 0 and a fault, and the access is logged all the same. A
// 4-byte read of a 1-byte token thus returns 0, not the stored byte.
uint64_t ConfigStore::Read(TokenStore store, pi::Uintn token, unsigned width) {
  auto& tokens = Tokens(store);
  auto it = tokens.find(token);
  uint64_t value = 0;
  if (it == tokens.end()) {
    faults_.push_back("read of unknown token " + std::to_string(token));
  } else if (it->second.width != width) {
    faults_.push_back("token " + std::to_string(token) + " read with width " +
                      std::to_string(width));
  } else {
    value = it->second.value;
  }
  accesses_.push_back(TokenAccess{store, false, token, width, value});
  return value;
}

void ConfigStore::Write(TokenStore store, pi::Uintn token, unsigned width, uint64_t value) {
  auto& tokens = Tokens(store);
  auto it = tokens.find(token);
  // Logged before the checks, so the log also holds rejected writes with the value they carried;
  // the stored value then stays as it was.
  accesses_.push_back(TokenAccess{store, true, token, width, value});
  if (it == tokens.end()) {
    faults_.push_back("write of unknown token " + std::to_string(token));
  } else if (it->second.width != width) {
    faults_.push_back("token " + std::to_string(token) + " written with width " +
                      std::to_string(width));
  } else {
    it->second.value = value;
  }
}

uint8_t SIM_EFIAPI ConfigStore::PcdGet8(const pi::Guid* space, pi::Uintn token) {
  ConfigStore& self = Active();
  // A wrong token space is recorded as a fault only; Read is not reached, so the access log has no
  // entry.
  if (space == nullptr || !(*space == pi::guids::SecurityTokenSpaceGuid)) {
    self.faults_.push_back("Get8 outside SecurityTokenSpaceGuid");
    return 0;
  }
  return static_cast<uint8_t>(self.Read(TokenStore::SecurityPcd, token, 1));
}

void* SIM_EFIAPI ConfigStore::PcdGetPtr(const pi::Guid* space, pi::Uintn token) {
  ConfigStore& self = Active();
  self.accesses_.push_back(TokenAccess{TokenStore::SecurityPcd, false, token, 0, 0});
  if (space == nullptr || !(*space == pi::guids::SecurityTokenSpaceGuid) ||
      token != pi::tokens::TpmDeviceInstance.Number) {
    self.faults_.push_back("GetPtr of unknown token " + std::to_string(token));
    return nullptr;
  }
  // An absent instance answers null without a fault. Otherwise the caller gets a pointer into the
  // store itself, not a copy.
  return self.tpm_instance_ ? &*self.tpm_instance_ : nullptr;
}

pi::Status SIM_EFIAPI ConfigStore::PcdSet8(const pi::Guid* space, pi::Uintn token, uint8_t value) {
  ConfigStore& self = Active();
  if (space == nullptr || !(*space == pi::guids::SecurityTokenSpaceGuid)) {
    self.faults_.push_back("Set8 outside SecurityTokenSpaceGuid");
    return pi::EFI_INVALID_PARAMETER;
  }
  // The status reflects only the token space: an unknown token or a wrong width still returns
  // success and shows in faults_.
  self.Write(TokenStore::SecurityPcd, token, 1, value);
  return pi::EFI_SUCCESS;
}

uint8_t SIM_EFIAPI ConfigStore::TokenGet8(pi::Uintn token) {
  return static_cast<uint8_t>(Active().Read(TokenStore::TokenPcd, token, 1));
}

uint32_t SIM_EFIAPI ConfigStore::TokenGet32(pi::Uintn token) {
  return static_cast<uint32_t>(Active().Read(TokenStore::TokenPcd, token, 4));
}

pi::Status SIM_EFIAPI ConfigStore::TokenSet8(pi::Uintn token, uint8_t value) {
  // The width passed is the one the PPI function implies; Write checks it against the token's own.
  Active().Write(TokenStore::TokenPcd, token, 1, value);
  return pi::EFI_SUCCESS;
}

pi::Status SIM_EFIAPI ConfigStore::TokenSet32(pi::Uintn token, uint32_t value) {
  Active().Write(TokenStore::TokenPcd, token, 4, value);
  return pi::EFI_SUCCESS;
}

} // namespace sim
