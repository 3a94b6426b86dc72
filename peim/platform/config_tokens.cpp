/*
 * Reads and writes platform settings through two PPIs, one addressed by token number alone and the
 * other by token space and number. Each accessor locates its interface first and, if that fails,
 * returns a fixed fallback or skips the write, so callers see no error.
 */
#include "peim/platform/config_tokens.h"

#include "peim/platform/pei_access.h"

namespace {

const TOKEN_PCD_PPI* LocateTokenPcd() {
  void* ppi = nullptr;
  if (EFI_ERROR(PeiLocatePpi(TokenPcdPpiGuid, &ppi))) {
    return nullptr;
  }
  return static_cast<const TOKEN_PCD_PPI*>(ppi);
}

const EFI_PEI_PCD_PPI* LocatePcd() {
  void* ppi = nullptr;
  if (EFI_ERROR(PeiLocatePpi(PeiPcdPpiGuid, &ppi))) {
    return nullptr;
  }
  return static_cast<const EFI_PEI_PCD_PPI*>(ppi);
}

} // namespace

UINT8 TokenGet8(UINTN token) {
  const TOKEN_PCD_PPI* pcd = LocateTokenPcd();
  return pcd != nullptr ? pcd->Get8(token) : 0;
}

UINT32 TokenGet32(UINTN token) {
  const TOKEN_PCD_PPI* pcd = LocateTokenPcd();
  // For the active hash mask, the fallback of 0 means that RegisterHashInstance restricts no bank.
  return pcd != nullptr ? pcd->Get32(token) : 0;
}

void TokenSet8(UINTN token, UINT8 value) {
  if (const TOKEN_PCD_PPI* pcd = LocateTokenPcd()) {
    pcd->Set8(token, value);
  }
}

void TokenSet32(UINTN token, UINT32 value) {
  if (const TOKEN_PCD_PPI* pcd = LocateTokenPcd()) {
    pcd->Set32(token, value);
  }
}

UINT8 SecurityPcdGet8(UINTN token) {
  const EFI_PEI_PCD_PPI* pcd = LocatePcd();
  // A fallback other than 0 keeps a missing interface distinct from a stored 0.
  return pcd != nullptr ? pcd->Get8(&SecurityTokenSpaceGuid, token) : 0xFF;
}

const void* SecurityPcdGetPtr(UINTN token) {
  const EFI_PEI_PCD_PPI* pcd = LocatePcd();
  return pcd != nullptr ? pcd->GetPtr(&SecurityTokenSpaceGuid, token) : nullptr;
}

void SecurityPcdSet8(UINTN token, UINT8 value) {
  if (const EFI_PEI_PCD_PPI* pcd = LocatePcd()) {
    pcd->Set8(&SecurityTokenSpaceGuid, token, value);
  }
}
