// The ROM's reader of its configuration file: every setting, the defaults, and every malformed
// line refused with a message naming the line.

#include <gtest/gtest.h>

#include <string>

#include "platforms/qemu/config/platform_config.h"
#include "platforms/qemu/host/rom_host_seams.h"

namespace {

// Parses text that is expected to be accepted. The config starts value-initialized, and the
// console is emptied afterwards so that nothing printed here reaches the next test that reads it.
// A refused line leaves ParsePlatformConfig by an exception, which these callers do not catch.
qemu::PlatformConfig Parse(const std::string& text) {
  qemu::PlatformConfig config{};
  qemu::ParsePlatformConfig(text.data(), static_cast<uint32_t>(text.size()), config);
  qemu_test::TakeConsole();
  return config;
}

TEST(PlatformConfig, EmptyFileGivesTheDefaults) {
  const qemu::PlatformConfig config = Parse("");
  EXPECT_EQ(config.TokenCount, 0u);
  EXPECT_EQ(config.Tpm, qemu::TpmDeclared::Tpm20);
  EXPECT_TRUE(config.Crypto);
  EXPECT_EQ(config.S3, qemu::S3Plan::Off);
  EXPECT_EQ(config.MeasurementCount, 0u);
}

TEST(PlatformConfig, ReadsEverySetting) {
  // The lines mix CRLF and LF endings, leading and trailing blanks, a comment, an empty line, and
  // decimal and hexadecimal numbers. Taking "0x6\r" as 6 shows that the carriage return is not
  // read as part of the number.
  const qemu::PlatformConfig config = Parse("# a comment\r\n"
                                            "token 464 0x6\r\n"
                                            "  token 65567 255  \n"
                                            "\n"
                                            "tpm-device-instance unset\n"
                                            "crypto off\n"
                                            "s3 lost\n"
                                            "measure 8 0xd hello  world\n"
                                            "measure 23 0x80000001 x");
  // A fatal check, because the entries read below mean nothing unless both were stored.
  ASSERT_EQ(config.TokenCount, 2u);
  EXPECT_EQ(config.Tokens[0].Number, 464u);
  EXPECT_EQ(config.Tokens[0].Value, 6u);
  EXPECT_EQ(config.Tokens[1].Number, 65567u);
  EXPECT_EQ(config.Tokens[1].Value, 255u);
  EXPECT_EQ(config.Tpm, qemu::TpmDeclared::Unset);
  EXPECT_FALSE(config.Crypto);
  EXPECT_EQ(config.S3, qemu::S3Plan::StateLost);
  ASSERT_EQ(config.MeasurementCount, 2u);
  EXPECT_EQ(config.Measurements[0].Pcr, 8u);
  EXPECT_EQ(config.Measurements[0].EventType, 0xDu);
  // The text runs to the end of the line, its inner blanks kept.
  EXPECT_EQ(std::string(config.Measurements[0].Text, config.Measurements[0].Length),
            "hello  world");
  // The last line has no newline, so this also shows that the end of the file ends a line. The
  // value has its top bit set and must survive as an unsigned 32-bit number.
  EXPECT_EQ(config.Measurements[1].EventType, 0x80000001u);
  EXPECT_EQ(std::string(config.Measurements[1].Text, config.Measurements[1].Length), "x");
}

TEST(PlatformConfig, EachDeclaredTpmAndS3Plan) {
  EXPECT_EQ(Parse("tpm-device-instance tpm12").Tpm, qemu::TpmDeclared::Tpm12);
  EXPECT_EQ(Parse("tpm-device-instance none").Tpm, qemu::TpmDeclared::None);
  // A later line replaces an earlier one. Starting from unset matters, because tpm20 is also the
  // default and would prove nothing alone; the s3 off check below works the same way.
  EXPECT_EQ(Parse("tpm-device-instance unset\ntpm-device-instance tpm20").Tpm,
            qemu::TpmDeclared::Tpm20);
  EXPECT_EQ(Parse("s3 state").S3, qemu::S3Plan::StateSaved);
  EXPECT_EQ(Parse("s3 state\ns3 off").S3, qemu::S3Plan::Off);
}

// Lines of one setting, count times.
std::string Repeated(const std::string& line, uint32_t count) {
  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    // Every line gets its own newline, so blocks can be joined without the last line of one
    // running into the first line of the next.
    text += line + "\n";
  }
  return text;
}

TEST(PlatformConfig, TakesEveryTokenAndMeasurementUpToItsLimits) {
  const std::string longest(qemu::config_format::MaxMeasuredTextBytes, 'a');
  // Fills both lists exactly to their limits in one file, with the highest PCR index, the largest
  // 32-bit event type and the longest text.
  const qemu::PlatformConfig config =
      Parse(Repeated("token 464 1", qemu::config_format::MaxTokens) +
            Repeated("measure 23 0xffffffff " + longest, qemu::config_format::MaxMeasurements));
  EXPECT_EQ(config.TokenCount, qemu::config_format::MaxTokens);
  ASSERT_EQ(config.MeasurementCount, qemu::config_format::MaxMeasurements);
  // The last entry is the one that a wrong bound on the list would lose or damage.
  const qemu::ConfiguredMeasurement& last = config.Measurements[config.MeasurementCount - 1];
  EXPECT_EQ(last.Pcr, 23u);
  EXPECT_EQ(last.EventType, 0xFFFFFFFFu);
  EXPECT_EQ(std::string(last.Text, last.Length), longest);
}

TEST(PlatformConfig, RefusesMalformedLinesNamingThem) {
  struct Case {
    std::string text;
    // Holds what follows the fixed "qemurom: error opt/measured-boot/config " prefix, beginning
    // with the line number.
    std::string message;
  };
  const std::string too_long(qemu::config_format::MaxMeasuredTextBytes + 1, 'a');
  const std::string many_tokens = Repeated("token 464 1", qemu::config_format::MaxTokens + 1);
  const std::string many_measurements =
      Repeated("measure 0 1 x", qemu::config_format::MaxMeasurements + 1);
  const Case cases[] = {
      {"tokens 464 1", "line 1: unknown setting"},
      {"\n\ntoken 464", "line 3: number expected"},
      {"token 464 0x", "line 1: number expected"},
      {"token 46a 1", "line 1: not a number"},
      {"token 464 0x1g", "line 1: not a number"},
      {"token 464 4294967296", "line 1: number larger than 32 bits"},
      {"token 464 0x100000000", "line 1: number larger than 32 bits"},
      {"token 464 1 2", "line 1: unexpected text after the value"},
      {"tpm-device-instance tpm2", "line 1: tpm-device-instance takes tpm20, tpm12, none or unset"},
      {"crypto yes", "line 1: crypto takes on or off"},
      {"crypto on off", "line 1: unexpected text after the value"},
      {"s3 suspend", "line 1: s3 takes off, state or lost"},
      {"measure 24 1 x", "line 1: PCR index above 23"},
      {"measure 0 1", "line 1: measured text expected"},
      {"measure 0 1 " + too_long, "line 1: measured text longer than 255 bytes"},
      {many_tokens, "line 17: more than 16 tokens"},
      {many_measurements, "line 129: more than 128 measurements"},
      {"cryptoon", "line 1: unknown setting"},
  };
  for (const Case& c : cases) {
    // Cut to 40 characters because some cases are whole files: 129 lines of "measure 0 1 x" come
    // to 1806 bytes.
    SCOPED_TRACE(c.text.substr(0, 40));
    // A fresh config for each case keeps entries stored before an earlier refusal out of this one.
    qemu::PlatformConfig config{};
    try {
      qemu::ParsePlatformConfig(c.text.data(), static_cast<uint32_t>(c.text.size()), config);
      // Reached only when the parser returns. A non-fatal failure lets the loop go on to the
      // remaining cases.
      ADD_FAILURE() << "accepted";
    } catch (const qemu_test::RomExit& exit) {
      EXPECT_EQ(exit.code, qemu::ExitCode::PlatformError);
      const std::string message = exit.what();
      EXPECT_NE(message.find("qemurom: error opt/measured-boot/config " + c.message),
                std::string::npos)
          << message;
    }
  }
}

} // namespace
