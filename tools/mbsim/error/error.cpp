/*
 * Builds mbsim's errors and their message text. The text is composed once, in the constructor, so
 * what() can hand out a pointer without allocating. An Error is not changed as it passes up:
 * Within and InFile return an error built anew from the stored parts, which composes the text
 * again with the longer pointer or the file's name.
 */
#include "tools/mbsim/error/error.h"

#include <cstdio>

namespace mbsim {

namespace {

// The place within the file, as the message shows it after the file's name.
std::string PlaceText(const Place& at) {
  // An empty pointer means the whole document and adds nothing to the message, so it ends in the
  // empty string below.
  if (const auto* pointer = std::get_if<JsonPointer>(&at); pointer && !pointer->text.empty()) {
    return pointer->text;
  }
  if (const auto* offset = std::get_if<ByteOffset>(&at)) {
    char text[32];
    std::snprintf(text, sizeof(text), "offset 0x%zx", offset->bytes);
    return text;
  }
  return "";
}

// A line number joins the file's name directly ("FILE:12"), so it is handled here and not in
// PlaceText, whose result is set off by ": ".
std::string Describe(const std::optional<std::string>& file, const Place& at,
                     const std::string& problem) {
  std::string text = file.value_or("");
  if (const auto* line = std::get_if<LineNumber>(&at)) {
    text += ":" + std::to_string(line->number);
  }
  const std::string place = PlaceText(at);
  if (!place.empty()) {
    text += (text.empty() ? "" : ": ") + place;
  }
  return text.empty() ? problem : text + ": " + problem;
}

} // namespace

Error::Error(std::string problem, Failure failure)
    : Error(std::nullopt, {}, std::move(problem), failure) {}

// Describe reads the members, not the parameters, which have been moved from by then. This needs
// text_ to stay declared last in the class, since members are initialised in declaration order.
Error::Error(std::optional<std::string> file, Place at, std::string problem, Failure failure)
    : file_(std::move(file)), at_(std::move(at)), problem_(std::move(problem)), failure_(failure),
      text_(Describe(file_, at_, problem_)) {}

std::string Error::pointer() const {
  const auto* pointer = std::get_if<JsonPointer>(&at_);
  return pointer ? pointer->text : "";
}

// Steps are added from the inside out: an error at "/2" becomes "/banks/2" after Within("banks")
// and "/tpm/banks/2" after Within("tpm"). An error without a pointer starts from the empty one.
Error Error::Within(const std::string& token) const {
  return Error(file_, JsonPointer{ChildPointer("", token) + pointer()}, problem_, failure_);
}

Error Error::InFile(const std::string& file) const {
  return file_ ? *this : Error(file, at_, problem_, failure_);
}

Error FileError(std::string file, std::string problem, Failure failure) {
  return Error(std::move(file), {}, std::move(problem), failure);
}

Error FileError(std::string file, LineNumber line, std::string problem) {
  return Error(std::move(file), line, std::move(problem));
}

Error FileError(std::string file, ByteOffset offset, std::string problem) {
  return Error(std::move(file), offset, std::move(problem));
}

Error JsonError(std::string pointer, std::string problem) {
  return Error(std::nullopt, JsonPointer{std::move(pointer)}, std::move(problem));
}

// Escaping goes through the key once, character by character, so the '~' of an inserted "~1" is
// not escaped again: "a/b~c" becomes "a~1b~0c".
std::string ChildPointer(const std::string& pointer, const std::string& key) {
  std::string escaped;
  for (char c : key) {
    if (c == '~') {
      escaped += "~0";
    } else if (c == '/') {
      escaped += "~1";
    } else {
      escaped += c;
    }
  }
  return pointer + "/" + escaped;
}

std::string ChildPointer(const std::string& pointer, size_t index) {
  return pointer + "/" + std::to_string(index);
}

} // namespace mbsim
