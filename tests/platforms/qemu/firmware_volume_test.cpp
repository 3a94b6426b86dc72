// The ROM's dispatcher side of the firmware volume, over the format readers: the PEIMs it finds in
// the volume fvtool builds, the in-place check and the load into memory with relocations, and a
// table of corruptions each refused with a message naming the flash address instead of a wild
// read. tests/formats has the readers' every case, the dependency expression among them.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "pi/ffs.h"
#include "pi/firmware_volume.h"
#include "pi/te_image.h"
#include "platforms/qemu/dispatch/firmware_volume.h"
#include "platforms/qemu/dispatch/image_loader.h"
#include "platforms/qemu/foundation/ppi_database.h"
#include "platforms/qemu/host/rom_host_seams.h"
#include "tests/common/firmware_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kVolumeAddress = 0xFFFC0000;

Bytes Fixture() {
  std::ifstream file(MB_QEMU_VOLUME_FIXTURE, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

class RomVolume : public testing::Test {
protected:
  void SetUp() override {
    volume_ = Fixture();
    ASSERT_GT(volume_.size(), 0x1000u);
    qemu_test::TakeConsole();
  }

  uint32_t Find(qemu::PeimFile (&peims)[qemu::PeimCapacity]) {
    return qemu::FindPeims(volume_.data(), static_cast<uint32_t>(volume_.size()), kVolumeAddress,
                           peims);
  }

  // The message a corrupted volume is refused with.
  std::string Refusal(const std::function<void(qemu::PeimFile&)>& use = {}) {
    qemu::PeimFile peims[qemu::PeimCapacity];
    try {
      uint32_t count = Find(peims);
      if (use && count > 0) {
        use(peims[0]);
      }
    } catch (const qemu_test::RomExit& exit) {
      EXPECT_EQ(exit.code, qemu::ExitCode::PlatformError);
      return exit.what();
    }
    return "accepted";
  }

  // The PEIM file: the first file after the pad file fvtool puts before it.
  size_t PeimOffset() {
    qemu::PeimFile peims[qemu::PeimCapacity];
    Find(peims);
    return reinterpret_cast<const uint8_t*>(peims[0].File) - volume_.data();
  }
  size_t TeOffset() {
    qemu::PeimFile peims[qemu::PeimCapacity];
    Find(peims);
    return peims[0].Image.Data - volume_.data();
  }

  Bytes volume_;
};

TEST_F(RomVolume, FindsTheModuleWithItsSections) {
  qemu::PeimFile peims[qemu::PeimCapacity];
  ASSERT_EQ(Find(peims), 1u);
  EXPECT_STREQ(peims[0].Name, "MeasuredBootPei");
  EXPECT_TRUE(peims[0].ImageIsTe);
  EXPECT_EQ(peims[0].Image.Origin, TeOffset());
  EXPECT_EQ(peims[0].ImageAddress, kVolumeAddress + TeOffset());
  ASSERT_NE(peims[0].Depex.Data, nullptr);
  EXPECT_EQ(peims[0].Depex.Size, 2 * 17 + 2u); // two PUSHes, AND, END
}

TEST_F(RomVolume, TheImageExecutesInPlaceAtItsFlashAddress) {
  qemu::PeimFile peims[qemu::PeimCapacity];
  ASSERT_EQ(Find(peims), 1u);
  const auto* te = reinterpret_cast<const pi::EFI_TE_IMAGE_HEADER*>(peims[0].Image.Data);
  const qemu::LoadedImage image = qemu::ImageInPlace(peims[0]);
  EXPECT_EQ(image.Base, peims[0].ImageAddress + sizeof(*te) - te->StrippedSize);
  EXPECT_EQ(image.Base, te->ImageBase);
  EXPECT_EQ(image.Entry, image.Base + te->AddressOfEntryPoint);
}

// Loaded at its own flash address the image is its file (its layout is the memory layout) up to
// its size in memory, the file's last bytes being the padding of its last section; loaded
// elsewhere it differs exactly by the load distance in the relocated words.
TEST_F(RomVolume, TheMemoryCopyIsTheFileRelocated) {
  qemu::PeimFile peims[qemu::PeimCapacity];
  ASSERT_EQ(Find(peims), 1u);
  const qemu::PeimFile& peim = peims[0];
  Bytes same(0x10000), moved(0x10000);
  const qemu::LoadedImage at_flash =
      qemu::LoadImageIntoMemory(peim, same.data(), same.size(), peim.ImageAddress);
  EXPECT_EQ(at_flash.Base, qemu::ImageInPlace(peim).Base);
  ASSERT_LE(at_flash.Size, peim.Image.Size);
  ASSERT_GT(at_flash.Size + 32, peim.Image.Size);
  EXPECT_EQ(Bytes(same.begin(), same.begin() + at_flash.Size),
            Bytes(peim.Image.Data, peim.Image.Data + at_flash.Size));
  EXPECT_EQ(Bytes(peim.Image.Data + at_flash.Size, peim.Image.Data + peim.Image.Size),
            Bytes(peim.Image.Size - at_flash.Size, 0));

  constexpr uint32_t kMemory = 0x02800000;
  const qemu::LoadedImage in_memory =
      qemu::LoadImageIntoMemory(peim, moved.data(), moved.size(), kMemory);
  const uint32_t delta = in_memory.Base - at_flash.Base;
  EXPECT_EQ(in_memory.Entry - at_flash.Entry, delta);
  size_t relocated = 0;
  for (size_t i = 0; i < at_flash.Size;) {
    if (same[i] == moved[i]) {
      ++i;
      continue;
    }
    uint32_t before, after;
    std::memcpy(&before, &same[i], 4);
    std::memcpy(&after, &moved[i], 4);
    ASSERT_EQ(after - before, delta) << "at offset " << i;
    ++relocated;
    i += 4;
  }
  EXPECT_GT(relocated, 10u);
}

TEST_F(RomVolume, RefusesCorruptionsWithAMessage) {
  struct Case {
    const char* what;
    std::function<void(Bytes&, size_t peim, size_t te)> corrupt;
    std::function<void(qemu::PeimFile&)> use;
    std::string message;
  };
  auto put32 = [](Bytes& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  auto put16 = [](Bytes& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
  auto in_place = [](qemu::PeimFile& p) { qemu::ImageInPlace(p); };
  auto load = [](qemu::PeimFile& p) {
    static Bytes memory(0x10000);
    qemu::LoadImageIntoMemory(p, memory.data(), memory.size(), 0x02800000);
  };
  // The flash address of an offset in the volume, as the console prints it.
  auto at = [](size_t offset) {
    char text[16];
    std::snprintf(text, sizeof(text), " at %zx\n", kVolumeAddress + offset);
    return std::string(text);
  };
  const size_t peim = PeimOffset();
  const size_t te = TeOffset();
  const Case cases[] = {
      {"signature",
       [&](Bytes& b, size_t, size_t) { b[40] ^= 1; },
       {},
       "firmware volume: not a firmware volume: no _FVH signature" + at(40)},
      {"header checksum",
       [&](Bytes& b, size_t, size_t) { b[50] ^= 1; },
       {},
       "firmware volume: volume header checksum does not sum to zero" + at(50)},
      {"volume longer than its region",
       [&](Bytes& b, size_t, size_t) {
         put32(b, 32, static_cast<uint32_t>(b.size() + 8));
         put16(b, 50, 0);
         uint16_t sum = 0;
         for (size_t i = 0; i < 72; i += 2) {
           sum = static_cast<uint16_t>(sum + (b[i] | b[i + 1] << 8));
         }
         put16(b, 50, static_cast<uint16_t>(-sum));
       },
       {},
       "firmware volume: volume is truncated: FvLength runs past the data" + at(32)},
      {"file header checksum",
       [&](Bytes& b, size_t peim, size_t) { b[peim + 1] ^= 1; },
       {},
       "firmware volume: FFS file header checksum does not sum to zero" + at(peim)},
      {"TE signature", [&](Bytes& b, size_t, size_t te) { b[te] ^= 1; }, load,
       "image of MeasuredBootPei: not a TE image: no VZ signature" + at(te)},
      {"TE machine", [&](Bytes& b, size_t, size_t te) { put16(b, te + 2, 0x8664); }, load,
       "image of MeasuredBootPei: not an IA-32 image, machine 8664\n"},
      {"not rebased", [&](Bytes& b, size_t, size_t te) { b[te + 17] ^= 0x10; }, in_place,
       "not rebased for execution in place"},
      {"relocations beyond the image",
       [&](Bytes& b, size_t, size_t te) { put32(b, te + 24, 0x7FFFFF00); }, load,
       "image of MeasuredBootPei: image data directory lies outside the image" + at(te + 24)},
      {"section data beyond the image",
       [&](Bytes& b, size_t, size_t te) { put32(b, te + 40 + 16, 0x00100000); }, load,
       "image of MeasuredBootPei: image section's bytes run past the end of the file" +
           at(te + 40 + 16)},
  };
  const Bytes pristine = volume_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    volume_ = pristine;
    c.corrupt(volume_, peim, te);
    if (c.use) {
      // Past the file's data checksum to the image's fault.
      firmware_test::RepairFileChecksums(volume_, peim);
    }
    const std::string message = Refusal(c.use);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

} // namespace
