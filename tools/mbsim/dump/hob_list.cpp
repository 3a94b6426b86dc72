/*
 * Turns the raw bytes of a dumped HOB list into records of type, data and, for a GUID extension
 * HOB, name. formats::HobListReader steps from HOB to HOB and checks them; WalkHobList copies out
 * what it yields. A walk that stops before the end-of-list HOB becomes a HobDumpError, and the
 * records gathered until then are lost with it.
 */
#include "tools/mbsim/dump/hob_list.h"

#include <cstdio>

#include "formats/hob_list.h"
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
  std::vector<sim::HobRecord> hobs;
  formats::HobListReader reader(bytes.data(), bytes.size());
  for (formats::Hob hob; reader.Next(hob);) {
    sim::HobRecord record{hob.Type, std::nullopt, {}};
    if (hob.Type == pi::EFI_HOB_TYPE_GUID_EXTENSION) {
      record.name = formats::GuidHobName(hob);
    }
    const uint8_t* data = formats::HobData(hob);
    // Copied, so that the record's data does not depend on the caller's bytes.
    record.data.assign(data, data + formats::HobDataLength(hob));
    hobs.push_back(std::move(record));
  }
  // Next returns false both at the end of the list and at a faulty HOB; Ended tells the two apart,
  // so Error is read only after a fault.
  if (reader.Ended()) {
    return hobs;
  }
  const formats::HobListError& error = reader.Error();
  const std::string dumped = std::to_string(bytes.size()) + " bytes dumped";
  std::string problem;
  switch (error.Problem) {
  case formats::HobProblem::NotPhit:
    // Offset serves here for its hexadecimal form: type 4 reads "0x4".
    problem = "is of type " + Offset(error.Type) + ", not the PHIT a list begins with";
    break;
  case formats::HobProblem::LengthBelowHeader:
    problem = "has HobLength " + std::to_string(error.Length) + ", shorter than its " +
              std::to_string(formats::HobHeaderLength(error.Type)) + "-byte header";
    break;
  case formats::HobProblem::LengthPastEnd:
    problem = "has HobLength " + std::to_string(error.Length) + " and runs past the " + dumped;
    break;
  case formats::HobProblem::NoRoomForHeader:
  case formats::HobProblem::None:
    problem = "runs past the " + dumped + " (the list has no end-of-list HOB)";
    break;
  }
  throw HobDumpError(where + ": the HOB at offset " + Offset(error.Offset) + " of the HOB list " +
                     problem);
}

} // namespace mbsim
