/*
 * Answers questions about one dumped boot and converts statuses between the dump's 32-bit or
 * 64-bit form and this platform's pi::Status. Both directions keep the class bits at the top of
 * whichever width is in use and the code at the bottom.
 */
#include "tools/mbsim/dump/hob_dump.h"

namespace mbsim {

namespace {

// EFI_STATUS keeps its class in its top three bits (error, OEM, PI range) and its code below them.
constexpr unsigned kClassBits = 3;
// The largest code the 32-bit form holds: 29 bits, 0x1FFFFFFF.
constexpr uint64_t kNarrowCode = (uint64_t{1} << (32 - kClassBits)) - 1;
constexpr unsigned kStatusBits = sizeof(pi::Status) * 8;

} // namespace

bool DumpedBoot::S3Resume() const {
  return boot_mode == pi::BOOT_ON_S3_RESUME;
}

std::vector<std::vector<uint8_t>> DumpedBoot::GuidHobData(const pi::Guid& name) const {
  std::vector<std::vector<uint8_t>> data;
  if (hob_list) {
    for (const sim::HobRecord& hob : hob_list->hobs) {
      if (hob.name && *hob.name == name) {
        data.push_back(hob.data);
      }
    }
  }
  return data;
}

std::string DumpedBoot::Where() const {
  return file.empty() ? "boot " + std::to_string(number) : file + " line " + std::to_string(line);
}

Error DumpedBoot::ErrorAt(size_t at, std::string problem) const {
  return file.empty() ? Error(Where() + ": " + problem)
                      : FileError(file, LineNumber{at}, std::move(problem));
}

std::optional<pi::Status> StatusFromDump(uint64_t value) {
  // The value's size alone picks the form. 0x8000000E is read as 32 bits wide, class 4 and code
  // 0xE; with a 64-bit pi::Status it becomes 0x800000000000000E.
  const unsigned width = value > 0xFFFFFFFFu ? 64 : 32;
  const uint64_t status_class = value >> (width - kClassBits);
  const uint64_t code = value & ((uint64_t{1} << (width - kClassBits)) - 1);
  if (code > kNarrowCode) {
    return std::nullopt;
  }
  return static_cast<pi::Status>(code | (status_class << (kStatusBits - kClassBits)));
}

uint32_t StatusToDump(pi::Status status) {
  const uint64_t status_class = uint64_t{status} >> (kStatusBits - kClassBits);
  return static_cast<uint32_t>((status & kNarrowCode) | (status_class << (32 - kClassBits)));
}

} // namespace mbsim
