// Scratch files and child processes for the tests that run mbsim and tpm2_eventlog.
#pragma once

#include <filesystem>
#include <string>

#include "sim/eventlog/event.h"

namespace eventlog_test {

// A directory of its own for the running test, removed with the object.
class ScratchDirectory {
public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  std::filesystem::path Write(const std::string& name, const eventlog::Bytes& bytes) const;
  std::filesystem::path Path(const std::string& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

struct ProcessResult {
  int exit_code;
  std::string output; // stdout and stderr together
};

// Runs a shell command line.
ProcessResult RunProcess(const std::string& command_line);

std::string ReadText(const std::filesystem::path& path);

} // namespace eventlog_test
