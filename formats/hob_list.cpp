/*
 * Walks HOBs laid end to end in memory and checks each one's length before giving it out. HobRun
 * does the stepping and the length checks; HobListReader drives a HobRun and adds the rules of a
 * whole list, a PHIT first and an end-of-list HOB last. The accessors for a HOB's name and data
 * make no checks themselves and rely on those Next has made.
 */
#include "formats/hob_list.h"

namespace formats {
namespace {

// Copies the header out instead of casting the pointer, because a HOB may start at an unaligned
// address.
pi::EFI_HOB_GENERIC_HEADER LoadHeader(const uint8_t* at) {
  pi::EFI_HOB_GENERIC_HEADER header;
  __builtin_memcpy(&header, at, sizeof(header));
  return header;
}

} // namespace

const char* HobProblemText(HobProblem problem) {
  switch (problem) {
  case HobProblem::None:
    return "no problem";
  case HobProblem::NoRoomForHeader:
    return "the bytes end before the HOB's header (the list has no end-of-list HOB)";
  case HobProblem::NotPhit:
    return "the list does not begin with a PHIT";
  case HobProblem::LengthBelowHeader:
    return "HobLength is shorter than the HOB's header";
  case HobProblem::LengthPastEnd:
    return "HobLength runs past the bytes";
  }
  return "an unknown problem";
}

uint16_t HobHeaderLength(uint16_t type) {
  switch (type) {
  case pi::EFI_HOB_TYPE_HANDOFF:
    return sizeof(pi::EFI_HOB_HANDOFF_INFO_TABLE);
  case pi::EFI_HOB_TYPE_GUID_EXTENSION:
    return sizeof(pi::EFI_HOB_GUID_TYPE);
  default:
    return sizeof(pi::EFI_HOB_GENERIC_HEADER);
  }
}

pi::Guid GuidHobName(const Hob& hob) {
  pi::Guid name;
  __builtin_memcpy(&name, hob.Bytes + offsetof(pi::EFI_HOB_GUID_TYPE, Name), sizeof(name));
  return name;
}

const uint8_t* HobData(const Hob& hob) {
  return hob.Bytes + (hob.Type == pi::EFI_HOB_TYPE_GUID_EXTENSION
                          ? sizeof(pi::EFI_HOB_GUID_TYPE)
                          : sizeof(pi::EFI_HOB_GENERIC_HEADER));
}

// Cannot wrap for a HOB given by Next, whose length covers its header. A GUID HOB of length 32 has
// 32 - 24 = 8 bytes of data.
size_t HobDataLength(const Hob& hob) {
  return hob.Length - static_cast<size_t>(HobData(hob) - hob.Bytes);
}

HobRun::HobRun(const void* bytes, size_t size, size_t origin)
    : bytes_(static_cast<const uint8_t*>(bytes)), size_(size), origin_(origin) {}

bool HobRun::Next(Hob& hob) {
  if (error_ || offset_ == size_) {
    return false;
  }
  const size_t at = origin_ + offset_;
  if (size_ - offset_ < sizeof(pi::EFI_HOB_GENERIC_HEADER)) {
    error_ = {HobProblem::NoRoomForHeader, at, 0, 0};
    return false;
  }
  const pi::EFI_HOB_GENERIC_HEADER header = LoadHeader(bytes_ + offset_);
  // This also keeps the walk moving: a HobLength of 0 would leave offset_ in place forever.
  if (header.HobLength < HobHeaderLength(header.HobType)) {
    error_ = {HobProblem::LengthBelowHeader, at, header.HobType, header.HobLength};
    return false;
  }
  if (header.HobLength > size_ - offset_) {
    error_ = {HobProblem::LengthPastEnd, at, header.HobType, header.HobLength};
    return false;
  }
  hob = {bytes_ + offset_, at, header.HobType, header.HobLength};
  offset_ += header.HobLength;
  return true;
}

HobListReader::HobListReader(const void* bytes, size_t size) : run_(bytes, size), size_(size) {
  // Shorter input is left to Next, which reports NoRoomForHeader.
  if (size >= sizeof(pi::EFI_HOB_GENERIC_HEADER)) {
    const pi::EFI_HOB_GENERIC_HEADER phit = LoadHeader(static_cast<const uint8_t*>(bytes));
    if (phit.HobType != pi::EFI_HOB_TYPE_HANDOFF) {
      error_ = {HobProblem::NotPhit, 0, phit.HobType, phit.HobLength};
    }
  }
}

bool HobListReader::Next(Hob& hob) {
  if (ended_ || error_) {
    return false;
  }
  if (!run_.Next(hob)) {
    // A run that uses up its bytes exactly ends without an error. In a list, that means the
    // end-of-list HOB is absent, so the error is made here, at the end of the bytes.
    error_ = run_.Error() ? run_.Error() : HobListError{HobProblem::NoRoomForHeader, size_, 0, 0};
    return false;
  }
  // The end-of-list HOB is still handed to the caller; the call after it returns false.
  ended_ = hob.Type == pi::EFI_HOB_TYPE_END_OF_HOB_LIST;
  return true;
}

} // namespace formats
