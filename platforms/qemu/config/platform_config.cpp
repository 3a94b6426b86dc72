/*
 * Turns the configuration text into a PlatformConfig, one line at a time. ParsePlatformConfig sets
 * the defaults and walks the lines with a Cursor; ParseLine picks the setting by its first word
 * and uses the Take functions to consume the values, each moving the cursor past what it accepted.
 * Errors are not returned: Malformed and BeyondLimit print the cursor's line number and end the
 * run, so code after a check can rely on it.
 */
#include "platforms/qemu/config/platform_config.h"

#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/debug_exit.h"

namespace qemu {
namespace {

struct Cursor {
  const char* at;
  const char* end;
  uint32_t line;
};

namespace format = config_format;

void PrintLineStart(const Cursor& cursor) {
  console::Text("qemurom: error ");
  console::Text(format::FileName);
  console::Text(" line ");
  console::Dec(cursor.line);
  console::Text(": ");
}

[[noreturn]] void Malformed(const Cursor& cursor, const char* what) {
  PrintLineStart(cursor);
  console::Text(what);
  console::Char('\n');
  ExitQemu(ExitCode::PlatformError);
}

// A limit exceeded: "<before><limit><after>".
[[noreturn]] void BeyondLimit(const Cursor& cursor, const char* before, uint32_t limit,
                              const char* after) {
  PrintLineStart(cursor);
  console::Text(before);
  console::Dec(limit);
  console::Text(after);
  console::Char('\n');
  ExitQemu(ExitCode::PlatformError);
}

bool AtLineEnd(const Cursor& c) {
  return c.at == c.end || *c.at == '\n';
}

// A carriage return counts as a blank, so settings in a file with CRLF line ends parse like those
// with plain newlines.
void SkipBlanks(Cursor& c) {
  while (!AtLineEnd(c) && (*c.at == ' ' || *c.at == '\t' || *c.at == '\r')) {
    ++c.at;
  }
}

// The next blank-separated word, compared with expected.
bool TakeWord(Cursor& c, const char* expected) {
  SkipBlanks(c);
  // Matching runs on a copy of the position. On a mismatch the cursor has moved past blanks at
  // most, so the caller can try the next candidate on the same word.
  const char* at = c.at;
  while (*expected != '\0') {
    if (at == c.end || *at != *expected) {
      return false;
    }
    ++at;
    ++expected;
  }
  // The word has to end where expected ends: "once" matches both letters of "on" but is refused
  // here because "c" follows.
  if (at != c.end && *at != ' ' && *at != '\t' && *at != '\r' && *at != '\n') {
    return false;
  }
  c.at = at;
  return true;
}

uint32_t TakeNumber(Cursor& c) {
  SkipBlanks(c);
  uint32_t base = 10;
  // With 0x alone the prefix is consumed and no digit follows, which ends in "number expected"
  // below.
  if (c.end - c.at >= 2 && c.at[0] == '0' && (c.at[1] == 'x' || c.at[1] == 'X')) {
    base = 16;
    c.at += 2;
  }
  uint64_t value = 0;
  uint32_t digits = 0;
  while (!AtLineEnd(c) && *c.at != ' ' && *c.at != '\t' && *c.at != '\r') {
    char ch = *c.at;
    uint32_t digit;
    if (ch >= '0' && ch <= '9') {
      digit = static_cast<uint32_t>(ch - '0');
    } else if (base == 16 && ch >= 'a' && ch <= 'f') {
      digit = static_cast<uint32_t>(ch - 'a' + 10);
    } else if (base == 16 && ch >= 'A' && ch <= 'F') {
      digit = static_cast<uint32_t>(ch - 'A' + 10);
    } else {
      Malformed(c, "not a number");
    }
    value = value * base + digit;
    // Checking after each digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit sum cannot wrap: the largest it reaches is 0xFFFFFFFF * 16 + 15.
    if (value > 0xFFFFFFFFu) {
      Malformed(c, "number larger than 32 bits");
    }
    ++digits;
    ++c.at;
  }
  if (digits == 0) {
    Malformed(c, "number expected");
  }
  return static_cast<uint32_t>(value);
}

void ExpectLineEnd(Cursor& c) {
  SkipBlanks(c);
  if (!AtLineEnd(c)) {
    Malformed(c, "unexpected text after the value");
  }
}

// Takes the word of the table that comes next and gives its index.
template <uint32_t Count>
bool TakeValueWord(Cursor& c, const char* const (&words)[Count], uint32_t& index) {
  // Callers turn the index straight into an enumerator or a flag, so the order of a word table is
  // part of its meaning. After a failed search index equals Count and must not be used.
  for (index = 0; index < Count; ++index) {
    if (TakeWord(c, words[index])) {
      return true;
    }
  }
  return false;
}

void ParseMeasurement(Cursor& c, PlatformConfig& config) {
  // The capacity is tested before the slot is claimed; a count equal to it means that the array is
  // full.
  if (config.MeasurementCount == PlatformConfig::MeasurementCapacity) {
    BeyondLimit(c, "more than ", PlatformConfig::MeasurementCapacity, " measurements");
  }
  ConfiguredMeasurement& m = config.Measurements[config.MeasurementCount++];
  m.Pcr = TakeNumber(c);
  if (m.Pcr > format::MaxPcrIndex) {
    BeyondLimit(c, "PCR index above ", format::MaxPcrIndex, "");
  }
  m.EventType = TakeNumber(c);
  SkipBlanks(c);
  m.Length = 0;
  while (!AtLineEnd(c) && *c.at != '\r') {
    // Text gets no terminating zero and may be filled to its last byte, so Length alone tells
    // where it ends. Blanks inside the text are kept.
    if (m.Length == sizeof(m.Text)) {
      BeyondLimit(c, "measured text longer than ", format::MaxMeasuredTextBytes, " bytes");
    }
    m.Text[m.Length++] = *c.at++;
  }
  if (m.Length == 0) {
    Malformed(c, "measured text expected");
  }
}

void ParseLine(Cursor& c, PlatformConfig& config) {
  SkipBlanks(c);
  // A # starts a comment when it is the first character after the blanks; behind a value it is
  // unexpected text.
  if (AtLineEnd(c) || *c.at == '#') {
    while (!AtLineEnd(c)) {
      ++c.at;
    }
    return;
  }
  if (TakeWord(c, format::TokenSetting)) {
    if (config.TokenCount == PlatformConfig::TokenCapacity) {
      BeyondLimit(c, "more than ", PlatformConfig::TokenCapacity, " tokens");
    }
    uint32_t number = TakeNumber(c);
    uint32_t value = TakeNumber(c);
    // A repeated number is not merged: it takes another entry, and LoadTokens applies the entries
    // in order, so the last one wins.
    config.Tokens[config.TokenCount++] = {number, value};
  } else if (TakeWord(c, format::TpmDeviceInstanceSetting)) {
    uint32_t word;
    if (!TakeValueWord(c, format::TpmDeclaredWords, word)) {
      Malformed(c, "tpm-device-instance takes tpm20, tpm12, none or unset");
    }
    config.Tpm = static_cast<TpmDeclared>(word);
  } else if (TakeWord(c, format::CryptoSetting)) {
    uint32_t word;
    if (!TakeValueWord(c, format::CryptoWords, word)) {
      Malformed(c, "crypto takes on or off");
    }
    // The position decides, not the text: index 1 of CryptoWords means on.
    config.Crypto = word == 1;
  } else if (TakeWord(c, format::S3Setting)) {
    uint32_t word;
    if (!TakeValueWord(c, format::S3PlanWords, word)) {
      Malformed(c, "s3 takes off, state or lost");
    }
    config.S3 = static_cast<S3Plan>(word);
  } else if (TakeWord(c, format::MeasureSetting)) {
    ParseMeasurement(c, config);
    return;
  } else {
    Malformed(c, "unknown setting");
  }
  ExpectLineEnd(c);
}

} // namespace

void ParsePlatformConfig(const char* text, uint32_t length, PlatformConfig& config) {
  // Resetting the counts is enough to empty the arrays; old entries beyond them are left in place.
  // With a length of zero the loop does not run and these defaults are the result.
  config.TokenCount = 0;
  config.Tpm = TpmDeclared::Tpm20;
  config.Crypto = true;
  config.S3 = S3Plan::Off;
  config.MeasurementCount = 0;
  Cursor c{text, text + length, 1};
  while (c.at != c.end) {
    ParseLine(c, config);
    if (c.at != c.end) {
      ++c.at; // the newline
      ++c.line;
    }
  }
}

} // namespace qemu
