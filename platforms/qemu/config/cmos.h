#pragma once

// The platform's record in CMOS RAM, which a platform reset leaves alone: how often the platform
// started since power-on, and whether the next start is an S3 resume.

#include <stdint.h>

namespace qemu {

struct ResetRecord {
  uint8_t Starts;        // starts since power-on, this one included once Begin has run
  uint8_t ResumePending; // 1: the operating system's part left S3 for this start
};

ResetRecord ReadResetRecord();
void WriteResetRecord(const ResetRecord& record);

} // namespace qemu
