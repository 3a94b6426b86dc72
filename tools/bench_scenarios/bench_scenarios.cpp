// Runs mbsim on every example scenario of a folder several times, each run a process of its own
// as a user starts it, and prints each scenario's median wall time against its limit. A benchmark,
// not a test: the figures depend on the machine.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Every example's limit, except hung_tpm's: it waits out a 90-second response timeout and a
// 2-second cancel, three million polls that the module makes by design.
constexpr double kLimitMs = 100;
constexpr double kHungTpmLimitMs = 250;

double LimitOf(const fs::path& scenario) {
  return scenario.stem() == "hung_tpm" ? kHungTpmLimitMs : kLimitMs;
}

struct Run {
  Milliseconds wall;
  int exit_code; // -1: ended by a signal
};

// One mbsim run with its output discarded.
Run RunOnce(const std::string& mbsim, const fs::path& scenario) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string path = scenario.string();
  std::string program = mbsim;
  char* argv[] = {program.data(), path.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, mbsim.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error(mbsim + ": cannot start: " + std::strerror(spawned));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const Milliseconds wall = std::chrono::steady_clock::now() - start;
  return Run{wall, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::vector<fs::path> Scenarios(const fs::path& folder) {
  std::vector<fs::path> scenarios;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") {
      scenarios.push_back(entry.path());
    }
  }
  std::sort(scenarios.begin(), scenarios.end());
  return scenarios;
}

Milliseconds Median(std::vector<Milliseconds> walls) {
  std::sort(walls.begin(), walls.end());
  const size_t middle = walls.size() / 2;
  return walls.size() % 2 == 1 ? walls[middle] : (walls[middle - 1] + walls[middle]) / 2;
}

} // namespace

int main(int argc, char** argv) {
  CLI::App app{"Median wall time of mbsim on each example scenario against its limit"};
  std::string mbsim;
  fs::path folder;
  unsigned runs = 7;
  app.add_option("MBSIM", mbsim, "the mbsim executable")->required()->check(CLI::ExistingFile);
  app.add_option("SCENARIOS", folder, "the folder of example scenarios")
      ->required()
      ->check(CLI::ExistingDirectory);
  app.add_option("--runs", runs, "runs of each scenario")->check(CLI::Range(1u, 1000u));
  CLI11_PARSE(app, argc, argv);

  try {
    const std::vector<fs::path> scenarios = Scenarios(folder);
    if (scenarios.empty()) {
      std::fprintf(stderr, "%s: no scenario (*.json) in the folder\n", folder.c_str());
      return 1;
    }
    std::printf("median wall time of %u runs each\n", runs);
    unsigned above = 0;
    for (const fs::path& scenario : scenarios) {
      std::vector<Milliseconds> walls;
      int exit_code = 0;
      for (unsigned i = 0; i < runs; ++i) {
        const Run run = RunOnce(mbsim, scenario);
        walls.push_back(run.wall);
        exit_code = run.exit_code;
      }
      const double median = Median(walls).count();
      const double limit = LimitOf(scenario);
      above += median > limit ? 1 : 0;
      std::printf("%-28s %8.1f ms  limit %5.0f ms  %-6s exit %d\n", scenario.filename().c_str(),
                  median, limit, median > limit ? "ABOVE" : "within", exit_code);
    }
    std::printf("%zu scenarios, %u above their limit\n", scenarios.size(), above);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
