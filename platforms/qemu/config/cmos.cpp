#include "platforms/qemu/config/cmos.h"

#include "platforms/qemu/port_io.h"

namespace qemu {
namespace {

constexpr uint16_t IndexPort = 0x70;
constexpr uint16_t DataPort = 0x71;
// Bytes of the CMOS RAM that QEMU's PC model leaves unused.
constexpr uint8_t StartsIndex = 0x48;
constexpr uint8_t ResumeIndex = 0x49;

uint8_t ReadCmos(uint8_t index) {
  Out8(IndexPort, index);
  return In8(DataPort);
}

void WriteCmos(uint8_t index, uint8_t value) {
  Out8(IndexPort, index);
  Out8(DataPort, value);
}

} // namespace

ResetRecord ReadResetRecord() {
  return {ReadCmos(StartsIndex), ReadCmos(ResumeIndex)};
}

void WriteResetRecord(const ResetRecord& record) {
  WriteCmos(StartsIndex, record.Starts);
  WriteCmos(ResumeIndex, record.ResumePending);
}

} // namespace qemu
