/*
 * Gives a test a directory of its own to write files in, runs shell commands and captures what
 * they print, and reads files back as text. Input is written through the directory object and the
 * returned path goes into the command line. The object must outlive the command, because its
 * destructor deletes the whole tree.
 */
#include "tests/sim/eventlog/test_files.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace eventlog_test {

ScratchDirectory::ScratchDirectory() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  // A parameterized test's name holds slashes; left in, they would nest directories, and the
  // destructor, which removes only path_, would leave the parents behind.
  for (char& c : name) {
    if (c == '/') {
      c = '_';
    }
  }
  path_ = std::filesystem::temp_directory_path() /
          ("mbsim_eventlog_" + std::to_string(getpid()) + "_" + name);
  std::filesystem::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchDirectory::Write(const std::string& name,
                                              const eventlog::Bytes& bytes) const {
  const std::filesystem::path path = path_ / name;
  // The temporary stream closes at the end of this statement, so the file is flushed before its
  // path is returned.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

ProcessResult RunProcess(const std::string& command_line) {
  FILE* pipe = popen((command_line + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return {-1, "popen failed"};
  }
  std::string output;
  std::array<char, 4096> buffer;
  size_t read = 0;
  while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    output.append(buffer.data(), read);
  }
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

} // namespace eventlog_test
