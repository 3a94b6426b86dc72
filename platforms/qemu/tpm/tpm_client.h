#pragma once

// The platform's own TPM client at locality 0, over the FIFO (TIS) or CRB interface at 0xFED40000:
// independent of the module's transport, for the commands the platform sends itself.

#include <stdint.h>

namespace qemu {

enum class TpmInterface : uint8_t { Absent, Fifo, Crb };

TpmInterface DetectTpmInterface();

// Sends command (length bytes, its header's size field included) and reads the response into
// response; answers the response's size, or 0 when the exchange failed (message printed).
uint32_t ExecuteTpmCommand(const uint8_t* command, uint32_t length, uint8_t* response,
                           uint32_t capacity);

} // namespace qemu
