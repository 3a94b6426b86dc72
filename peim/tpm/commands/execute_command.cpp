// Routing of a framed command to the exchange of the detected interface, and the authorization
// area every command with sessions carries.
#include "peim/tpm/commands/tpm_commands.h"
#include "peim/tpm/commands/tpm_wire.h"
#include "peim/tpm/transport/tpm_transport.h"

EFI_STATUS ExecuteTpmCommand(UINT32 commandSize, const UINT8* command, UINT32* responseSize,
                             UINT8* response) {
  switch (ReadInterfaceType()) {
  case InterfaceTypeTis:
  case InterfaceTypeFifo:
    return FifoExecuteCommand(commandSize, command, responseSize, response);
  case InterfaceTypeCrb:
    return CrbExecuteCommand(commandSize, command, responseSize, response);
  default:
    return EFI_NOT_FOUND;
  }
}

// One password session (TPM_RS_PW) with no nonce, no attributes and an empty password.
UINT32 WriteEmptyPasswordAuth(UINT8* destination) {
  constexpr UINT32 TPM_RS_PW = 0x40000009;
  WriteBe32(destination, TPM_RS_PW);
  WriteBe16(destination + 4, 0);
  destination[6] = 0;
  WriteBe16(destination + 7, 0);
  return kEmptyPasswordAuthSize;
}
