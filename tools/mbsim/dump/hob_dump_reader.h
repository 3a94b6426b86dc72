// Reads the text of a HOB-list dump (docs/hob-dump.md) into its dumped-boot records, each HOB
// list walked into its HOBs. Lines that do not start with "mb: " are a debug console's other
// output and are skipped; every "mb: " line must be well formed and every HOB list whole, and an
// error names the file and the line.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "tools/mbsim/dump/hob_dump.h"

namespace mbsim {

// file names the input in error messages. Throws an mbsim::Error naming the file and the line.
std::vector<DumpedBoot> ReadHobDump(std::istream& in, const std::string& file);
// Throws an mbsim::Error, also for a file that cannot be opened.
std::vector<DumpedBoot> ReadHobDumpFile(const std::string& path);

} // namespace mbsim
