#include "tools/mbsim/dump/hob_list.h"

#include <cstring>

#include "pi/hob.h"
#include "tools/mbsim/dump/hob_dump.h"

namespace mbsim {

namespace {

std::string Offset(size_t offset) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%zX", offset);
  return text;
}

} // namespace

std::vector<sim::HobRecord> WalkHobList(std::span<const uint8_t> bytes, const std::string& where) {
  const auto fail = [&](size_t offset, const std::string& problem) {
    throw HobDumpError(where + ": the HOB at offset " + Offset(offset) + " of the HOB list " +
                       problem);
  };
  std::vector<sim::HobRecord> hobs;
  size_t offset = 0;
  while (true) {
    if (bytes.size() - offset < sizeof(pi::EFI_HOB_GENERIC_HEADER)) {
      fail(offset, "runs past the " + std::to_string(bytes.size()) +
                       " bytes dumped (the list has no end-of-list HOB)");
    }
    pi::EFI_HOB_GENERIC_HEADER header{};
    std::memcpy(&header, bytes.data() + offset, sizeof(header));
    const bool guid = header.HobType == pi::EFI_HOB_TYPE_GUID_EXTENSION;
    const size_t minimum = offset == 0 ? sizeof(pi::EFI_HOB_HANDOFF_INFO_TABLE)
                           : guid      ? sizeof(pi::EFI_HOB_GUID_TYPE)
                                       : sizeof(pi::EFI_HOB_GENERIC_HEADER);
    if (offset == 0 && header.HobType != pi::EFI_HOB_TYPE_HANDOFF) {
      fail(offset, "is of type " + Offset(header.HobType) + ", not the PHIT a list begins with");
    }
    if (header.HobLength < minimum) {
      fail(offset, "has HobLength " + std::to_string(header.HobLength) + ", shorter than its " +
                       std::to_string(minimum) + "-byte header");
    }
    if (header.HobLength > bytes.size() - offset) {
      fail(offset, "has HobLength " + std::to_string(header.HobLength) + " and runs past the " +
                       std::to_string(bytes.size()) + " bytes dumped");
    }
    sim::HobRecord hob{header.HobType, std::nullopt, {}};
    size_t data = sizeof(pi::EFI_HOB_GENERIC_HEADER);
    if (guid) {
      pi::Guid name{};
      std::memcpy(&name, bytes.data() + offset + offsetof(pi::EFI_HOB_GUID_TYPE, Name),
                  sizeof(name));
      hob.name = name;
      data = sizeof(pi::EFI_HOB_GUID_TYPE);
    }
    hob.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset + data),
                    bytes.begin() + static_cast<std::ptrdiff_t>(offset + header.HobLength));
    hobs.push_back(std::move(hob));
    if (header.HobType == pi::EFI_HOB_TYPE_END_OF_HOB_LIST) {
      return hobs;
    }
    offset += header.HobLength;
  }
}

} // namespace mbsim
