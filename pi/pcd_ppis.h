#pragma once

// Function tables of the two configuration stores, EFI_PEI_PCD_PPI (UEFI PI) and TokenPcdPpi,
// with a typed member at every position the measured-boot module calls. Neither table takes the
// PEI services pointer.

#include "pi/base.h"

namespace pi {

// A member the module never calls.
using UntypedPcdSlot = void*;

using PcdGet8Function = EfiApi<uint8_t(const pi::Guid* TokenSpace, Uintn TokenNumber)>;
using PcdGetPtrFunction = EfiApi<void*(const pi::Guid* TokenSpace, Uintn TokenNumber)>;
using PcdSet8Function =
    EfiApi<Status(const pi::Guid* TokenSpace, Uintn TokenNumber, uint8_t Value)>;

struct EFI_PEI_PCD_PPI {
  UntypedPcdSlot SetSku;
  PcdGet8Function Get8;
  UntypedPcdSlot Get16;
  UntypedPcdSlot Get32;
  UntypedPcdSlot Get64;
  PcdGetPtrFunction GetPtr;
  UntypedPcdSlot GetBool;
  UntypedPcdSlot GetSize;
  PcdSet8Function Set8;
  UntypedPcdSlot Set16;
  UntypedPcdSlot Set32;
  UntypedPcdSlot Set64;
  UntypedPcdSlot SetPtr;
  UntypedPcdSlot SetBool;
  UntypedPcdSlot CallbackOnSet;
  UntypedPcdSlot CancelCallback;
  UntypedPcdSlot GetNextToken;
  UntypedPcdSlot GetNextTokenSpace;
};

static_assert(offsetof(EFI_PEI_PCD_PPI, Get8) == 1 * sizeof(void*));
static_assert(offsetof(EFI_PEI_PCD_PPI, GetPtr) == 5 * sizeof(void*));
static_assert(offsetof(EFI_PEI_PCD_PPI, Set8) == 8 * sizeof(void*));
static_assert(sizeof(EFI_PEI_PCD_PPI) == 18 * sizeof(void*));

using TokenGet8Function = EfiApi<uint8_t(Uintn TokenNumber)>;
using TokenGet32Function = EfiApi<uint32_t(Uintn TokenNumber)>;
using TokenSet8Function = EfiApi<Status(Uintn TokenNumber, uint8_t Value)>;
using TokenSet32Function = EfiApi<Status(Uintn TokenNumber, uint32_t Value)>;

// TokenPcdPpi up to its last member the module calls (entry 17).
struct TokenPcdPpi {
  UntypedPcdSlot Entry0;
  TokenGet8Function TokenGet8;
  UntypedPcdSlot Entry2;
  TokenGet32Function TokenGet32;
  UntypedPcdSlot Entries4To14[11];
  TokenSet8Function TokenSet8;
  UntypedPcdSlot Entry16;
  TokenSet32Function TokenSet32;
};

static_assert(offsetof(TokenPcdPpi, TokenGet8) == 1 * sizeof(void*));
static_assert(offsetof(TokenPcdPpi, TokenGet32) == 3 * sizeof(void*));
static_assert(offsetof(TokenPcdPpi, TokenSet8) == 15 * sizeof(void*));
static_assert(offsetof(TokenPcdPpi, TokenSet32) == 17 * sizeof(void*));
static_assert(sizeof(TokenPcdPpi) == 18 * sizeof(void*));
static_assert(sizeof(void*) != 4 ||
              (offsetof(TokenPcdPpi, TokenGet8) == 4 && offsetof(TokenPcdPpi, TokenGet32) == 12 &&
               offsetof(TokenPcdPpi, TokenSet8) == 60 && offsetof(TokenPcdPpi, TokenSet32) == 68));

} // namespace pi
