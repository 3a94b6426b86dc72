#include "sim/config_store.h"

#include <stdexcept>

namespace sim {

namespace {
ConfigStore* g_active_store = nullptr;
}

ConfigStore::ConfigStore(PeiFoundation& foundation) {
  if (g_active_store != nullptr) {
    throw std::logic_error("only one configuration store may exist at a time");
  }
  token_pcd_ = {
      {kTokenRegisteredHashBitmap, {4, 0}}, {kTokenActiveHashMask, {4, 0}},
      {kTokenStartupPolicy, {1, 1}},        {kTokenScrtmPolicy, {1, 1}},
      {kTokenSelfTestPolicy, {1, 1}},
  };
  security_pcd_ = {
      {kTokenTpmInterfaceType, {1, 0xFF}},
      {kTokenCrbSkipIdle, {1, 0xFF}},
  };
  pcd_ppi_.Get8 = PcdGet8;
  pcd_ppi_.GetPtr = PcdGetPtr;
  pcd_ppi_.Set8 = PcdSet8;
  token_ppi_.Get8 = TokenGet8;
  token_ppi_.Get32 = TokenGet32;
  token_ppi_.Set8 = TokenSet8;
  token_ppi_.Set32 = TokenSet32;
  descriptors_[0] = {EFI_PEI_PPI_DESCRIPTOR_PPI, &PeiPcdPpiGuid, &pcd_ppi_};
  descriptors_[1] = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                     &TokenPcdPpiGuid, &token_ppi_};
  g_active_store = this;
  foundation.InstallPpi(descriptors_);
}

ConfigStore::~ConfigStore() {
  g_active_store = nullptr;
}

ConfigStore& ConfigStore::Active() {
  if (g_active_store == nullptr) {
    throw std::logic_error("configuration PPI called after its store was destroyed");
  }
  return *g_active_store;
}

std::map<UINTN, ConfigStore::Token>& ConfigStore::Tokens(TokenStore store) {
  return store == TokenStore::TokenPcd ? token_pcd_ : security_pcd_;
}

void ConfigStore::Set(UINTN token, uint64_t value) {
  auto it = token_pcd_.find(token);
  if (it == token_pcd_.end()) {
    throw std::invalid_argument("unknown TokenPcdPpi token " + std::to_string(token));
  }
  it->second.value = value;
}

uint64_t ConfigStore::Get(UINTN token) const {
  return token_pcd_.at(token).value;
}

void ConfigStore::SetSecurity8(UINTN token, uint8_t value) {
  auto it = security_pcd_.find(token);
  if (it == security_pcd_.end()) {
    throw std::invalid_argument("unknown EFI_PEI_PCD_PPI token " + std::to_string(token));
  }
  it->second.value = value;
}

uint8_t ConfigStore::GetSecurity8(UINTN token) const {
  return static_cast<uint8_t>(security_pcd_.at(token).value);
}

uint64_t ConfigStore::Read(TokenStore store, UINTN token, unsigned width) {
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

void ConfigStore::Write(TokenStore store, UINTN token, unsigned width, uint64_t value) {
  auto& tokens = Tokens(store);
  auto it = tokens.find(token);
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

UINT8 EFIAPI ConfigStore::PcdGet8(const EFI_GUID* space, UINTN token) {
  ConfigStore& self = Active();
  if (space == nullptr || !(*space == SecurityTokenSpaceGuid)) {
    self.faults_.push_back("Get8 outside SecurityTokenSpaceGuid");
    return 0;
  }
  return static_cast<UINT8>(self.Read(TokenStore::SecurityPcd, token, 1));
}

void* EFIAPI ConfigStore::PcdGetPtr(const EFI_GUID* space, UINTN token) {
  ConfigStore& self = Active();
  self.accesses_.push_back(TokenAccess{TokenStore::SecurityPcd, false, token, 0, 0});
  if (space == nullptr || !(*space == SecurityTokenSpaceGuid) || token != kTokenTpmDeviceInstance) {
    self.faults_.push_back("GetPtr of unknown token " + std::to_string(token));
    return nullptr;
  }
  return self.tpm_instance_ ? &*self.tpm_instance_ : nullptr;
}

EFI_STATUS EFIAPI ConfigStore::PcdSet8(const EFI_GUID* space, UINTN token, UINT8 value) {
  ConfigStore& self = Active();
  if (space == nullptr || !(*space == SecurityTokenSpaceGuid)) {
    self.faults_.push_back("Set8 outside SecurityTokenSpaceGuid");
    return EFI_INVALID_PARAMETER;
  }
  self.Write(TokenStore::SecurityPcd, token, 1, value);
  return EFI_SUCCESS;
}

UINT8 EFIAPI ConfigStore::TokenGet8(UINTN token) {
  return static_cast<UINT8>(Active().Read(TokenStore::TokenPcd, token, 1));
}

UINT32 EFIAPI ConfigStore::TokenGet32(UINTN token) {
  return static_cast<UINT32>(Active().Read(TokenStore::TokenPcd, token, 4));
}

EFI_STATUS EFIAPI ConfigStore::TokenSet8(UINTN token, UINT8 value) {
  Active().Write(TokenStore::TokenPcd, token, 1, value);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ConfigStore::TokenSet32(UINTN token, UINT32 value) {
  Active().Write(TokenStore::TokenPcd, token, 4, value);
  return EFI_SUCCESS;
}

} // namespace sim
