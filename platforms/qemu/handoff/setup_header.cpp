/*
 * Accepts or refuses a kernel's setup header before the hand-off plans with its fields. The length
 * is checked first, then the two magic values, the protocol and the load flags, each with its own
 * refusal. The remaining fields are read only once all of these pass.
 */
#include "platforms/qemu/handoff/setup_header.h"

#include "formats/bytes.h"

namespace qemu {
namespace {

constexpr uint32_t BootFlagOffset = 0x1FE;
constexpr uint16_t BootFlag = 0xAA55;
constexpr uint32_t SignatureOffset = 0x202;
constexpr uint32_t HeaderSignature = 0x53726448; // "HdrS"
constexpr uint32_t ProtocolOffset = 0x206;
constexpr uint32_t LoadFlagsOffset = 0x211;
constexpr uint8_t LoadedHigh = 0x01;
constexpr uint32_t InitrdAddressMaxOffset = 0x22C;
constexpr uint32_t CommandLineSizeOffset = 0x238;
constexpr uint32_t PreferredAddressOffset = 0x258;
constexpr uint32_t InitSizeOffset = 0x260;

constexpr const char* Subject = "kernel";

} // namespace

HandoffError ReadKernelHeader(const uint8_t* setup, uint32_t size, KernelHeader& header) {
  // This one check bounds every load below: the furthest field read, InitSize, ends at 0x264,
  // before SetupHeaderEnd at 0x26C.
  if (size < SetupHeaderEnd) {
    return Refusal(Subject, "setup is shorter than a setup header, bytes:").WithValue(size);
  }
  if (formats::Load<uint16_t>(setup + BootFlagOffset) != BootFlag ||
      formats::Load<uint32_t>(setup + SignatureOffset) != HeaderSignature) {
    return Refusal(Subject, "not a bzImage: the setup header has no HdrS signature");
  }
  header.Protocol = formats::Load<uint16_t>(setup + ProtocolOffset);
  // The high byte is the major version: 2.13 is 0x020D and is refused, 2.14 is 0x020E and passes.
  // A refusal here leaves Protocol already stored and the other fields as the caller had them.
  if (header.Protocol < MinimumBootProtocol) {
    return Refusal(Subject,
                   "boot protocol below 2.14, the first that takes the ACPI tables' address:")
        .WithValue(header.Protocol);
  }
  if ((setup[LoadFlagsOffset] & LoadedHigh) == 0) {
    return Refusal(Subject, "not a bzImage: loadflags ask for a load below 1 MiB");
  }
  header.InitrdAddressMax = formats::Load<uint32_t>(setup + InitrdAddressMaxOffset);
  header.CommandLineMax = formats::Load<uint32_t>(setup + CommandLineSizeOffset);
  header.PreferredAddress = formats::Load<uint64_t>(setup + PreferredAddressOffset);
  header.InitSize = formats::Load<uint32_t>(setup + InitSizeOffset);
  return {};
}

} // namespace qemu
