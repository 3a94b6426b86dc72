// The one error of the event-log library: what was being read, where, and what is wrong with it.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace eventlog {

class EventLogError : public std::runtime_error {
public:
  // context names the input (a file, "crypto-agile record 3"); offset is within that input.
  EventLogError(std::string context, size_t offset, std::string problem);
  // A problem with the input as a whole (a file that cannot be read).
  EventLogError(std::string context, std::string problem);

  const std::string& context() const { return context_; }
  std::optional<size_t> offset() const { return offset_; }
  const std::string& problem() const { return problem_; }

private:
  std::string context_;
  std::optional<size_t> offset_;
  std::string problem_;
};

} // namespace eventlog
