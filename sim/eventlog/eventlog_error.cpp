/*
 * Turns what was being read, where and what is wrong into a single message for what(), and keeps
 * the parts so that a catcher can rebuild the error with more detail.
 */
#include "sim/eventlog/eventlog_error.h"

#include <cstdio>

namespace eventlog {
namespace {

std::string Describe(const std::string& context, std::optional<size_t> offset,
                     const std::string& problem) {
  // An empty context leaves no stray ": " at the front.
  std::string text = context.empty() ? std::string() : context + ": ";
  if (offset) {
    char where[32];
    std::snprintf(where, sizeof where, "offset 0x%zx: ", *offset);
    text += where;
  }
  return text + problem;
}

} // namespace

// The base is built before the members, so Describe reads the strings before they are moved from.
EventLogError::EventLogError(std::string context, size_t offset, std::string problem)
    : std::runtime_error(Describe(context, offset, problem)), context_(std::move(context)),
      offset_(offset), problem_(std::move(problem)) {}

EventLogError::EventLogError(std::string context, std::string problem)
    : std::runtime_error(Describe(context, std::nullopt, problem)), context_(std::move(context)),
      problem_(std::move(problem)) {}

} // namespace eventlog
