#pragma once

// The one error of the format readers and writers: where the first malformed item lies and what is
// wrong with it. A reader stops at that item, so a caller that walks a container takes the error
// once the walk has ended.

#include <stddef.h>

namespace formats {

struct Error {
  size_t Offset = 0;          // from the first byte of the input the caller gave
  const char* What = nullptr; // a fixed text; null when nothing is wrong

  constexpr explicit operator bool() const { return What != nullptr; }
};

// A value, or the error that kept a reader from it.
template <typename T> class [[nodiscard]] Result {
public:
  constexpr Result(const T& value) : value_(value) {}
  constexpr Result(Error error) : error_(error) {}

  constexpr bool Ok() const { return !error_; }
  constexpr const T& Value() const { return value_; }
  constexpr const Error& Failure() const { return error_; }

private:
  T value_{};
  Error error_{};
};

} // namespace formats
