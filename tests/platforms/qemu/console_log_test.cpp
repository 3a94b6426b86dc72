// The console log in RAM that the host reads after the run: a power-on starts it empty, a later
// start continues it, a region that holds no log of its capacity is started afresh, and a full
// log keeps nothing more, so that the console falls back to the debug port.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platforms/qemu/console_log.h"

namespace {

constexpr uint32_t Capacity = 8;

struct Region {
  std::vector<uint8_t> Bytes =
      std::vector<uint8_t>(sizeof(qemu::ConsoleLogHeader) + Capacity, 0xA5);

  qemu::ConsoleLogHeader Header() const {
    qemu::ConsoleLogHeader header{};
    std::memcpy(&header, Bytes.data(), sizeof(header));
    return header;
  }
  // The text as the host reads it: the header's length of bytes after the header.
  std::string Text() const {
    const char* text = reinterpret_cast<const char*>(Bytes.data()) + sizeof(qemu::ConsoleLogHeader);
    return std::string(text, Header().Length);
  }
};

// One start of the platform: opens the log and appends each piece of text; the bytes the log did
// not keep.
std::string Start(Region& region, bool powerOn, const std::vector<std::string>& pieces) {
  qemu::ConsoleLog log;
  log.Open(region.Bytes.data(), static_cast<uint32_t>(region.Bytes.size()), powerOn);
  std::string refused;
  for (const std::string& piece : pieces) {
    uint32_t kept = log.Append(piece.data(), static_cast<uint32_t>(piece.size()));
    refused += piece.substr(kept);
  }
  return refused;
}

TEST(ConsoleLog, PowerOnStartsAnEmptyLogWithItsHeader) {
  Region region;
  EXPECT_EQ(Start(region, true, {"boot"}), "");
  qemu::ConsoleLogHeader header = region.Header();
  EXPECT_EQ(std::string(header.Magic, sizeof(header.Magic)), "MBCONLOG");
  EXPECT_EQ(header.Capacity, Capacity);
  EXPECT_EQ(region.Text(), "boot");
}

TEST(ConsoleLog, LaterStartsContinueTheLogAndPowerOnClearsIt) {
  Region region;
  Start(region, true, {"one "});
  Start(region, false, {"two"});
  EXPECT_EQ(region.Text(), "one two");
  Start(region, true, {"new"});
  EXPECT_EQ(region.Text(), "new");
}

TEST(ConsoleLog, ARegionWithoutALogOfItsCapacityStartsAfresh) {
  Region garbage;
  EXPECT_EQ(Start(garbage, false, {"text"}), "");
  EXPECT_EQ(garbage.Text(), "text");

  Region resized;
  Start(resized, true, {"old"});
  qemu::ConsoleLogHeader header = resized.Header();
  header.Capacity = Capacity - 1;
  std::memcpy(resized.Bytes.data(), &header, sizeof(header));
  Start(resized, false, {"new"});
  EXPECT_EQ(resized.Text(), "new");

  Region overlong;
  Start(overlong, true, {"old"});
  header = overlong.Header();
  header.Length = Capacity + 1;
  std::memcpy(overlong.Bytes.data(), &header, sizeof(header));
  Start(overlong, false, {"new"});
  EXPECT_EQ(overlong.Text(), "new");
}

TEST(ConsoleLog, AFullLogKeepsWhatFitsAndNothingMoreInThisStartOrTheNext) {
  Region region;
  EXPECT_EQ(Start(region, true, {"0123", "456789", "ab"}), "89ab");
  EXPECT_EQ(Start(region, false, {"x"}), "x");
  EXPECT_EQ(region.Text(), "01234567");
}

TEST(ConsoleLog, AnUnopenedLogOrARegionTooSmallForTheHeaderKeepsNothing) {
  qemu::ConsoleLog unopened;
  EXPECT_EQ(unopened.Append("a", 1), 0u);

  std::vector<uint8_t> tiny(sizeof(qemu::ConsoleLogHeader) - 1, 0);
  qemu::ConsoleLog log;
  log.Open(tiny.data(), static_cast<uint32_t>(tiny.size()), true);
  EXPECT_EQ(log.Append("a", 1), 0u);
  EXPECT_EQ(tiny, std::vector<uint8_t>(tiny.size(), 0));
}

} // namespace
