// The ROM's dispatcher side of the firmware volume: the PEIMs it finds in the volume fvtool builds,
// their dependency expressions, the in-place check and the load into memory with relocations, and
// a table of corruptions each refused with a message instead of a wild read.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "pi/ffs.h"
#include "pi/firmware_volume.h"
#include "pi/guids.h"
#include "pi/te_image.h"
#include "platforms/qemu/dispatch/depex.h"
#include "platforms/qemu/dispatch/firmware_volume.h"
#include "platforms/qemu/dispatch/image_loader.h"
#include "platforms/qemu/foundation/ppi_database.h"
#include "platforms/qemu/host/rom_host_seams.h"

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
    return peims[0].Image - volume_.data();
  }

  Bytes volume_;
};

TEST_F(RomVolume, FindsTheModuleWithItsSections) {
  qemu::PeimFile peims[qemu::PeimCapacity];
  ASSERT_EQ(Find(peims), 1u);
  EXPECT_STREQ(peims[0].Name, "MeasuredBootPei");
  EXPECT_TRUE(peims[0].ImageIsTe);
  EXPECT_EQ(peims[0].ImageAddress, kVolumeAddress + TeOffset());
  ASSERT_NE(peims[0].Depex, nullptr);
}

TEST_F(RomVolume, TheDependencyExpressionWaitsForBothConfigurationPpis) {
  qemu::PeimFile peims[qemu::PeimCapacity];
  ASSERT_EQ(Find(peims), 1u);
  static int interface;
  const pi::EFI_PEI_PPI_DESCRIPTOR pcd{pi::EFI_PEI_PPI_DESCRIPTOR_PPI |
                                           pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                       &pi::guids::EFI_PEI_PCD_PPI, &interface};
  const pi::EFI_PEI_PPI_DESCRIPTOR token{pi::EFI_PEI_PPI_DESCRIPTOR_PPI |
                                             pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                         &pi::guids::TokenPcdPpi, &interface};
  qemu::PpiDatabase ppis;
  auto evaluate = [&] { return qemu::EvaluateDepex(peims[0].Depex, peims[0].DepexSize, ppis); };
  EXPECT_EQ(evaluate(), qemu::DepexResult::Unsatisfied);
  ASSERT_EQ(ppis.Install(&pcd), pi::EFI_SUCCESS);
  EXPECT_EQ(evaluate(), qemu::DepexResult::Unsatisfied);
  ASSERT_EQ(ppis.Install(&token), pi::EFI_SUCCESS);
  EXPECT_EQ(evaluate(), qemu::DepexResult::Satisfied);
}

TEST_F(RomVolume, TheImageExecutesInPlaceAtItsFlashAddress) {
  qemu::PeimFile peims[qemu::PeimCapacity];
  ASSERT_EQ(Find(peims), 1u);
  const auto* te = reinterpret_cast<const pi::EFI_TE_IMAGE_HEADER*>(peims[0].Image);
  const qemu::LoadedImage image = qemu::ImageInPlace(peims[0]);
  EXPECT_EQ(image.Base, peims[0].ImageAddress + sizeof(*te) - te->StrippedSize);
  EXPECT_EQ(image.Base, te->ImageBase);
  EXPECT_EQ(image.Entry, image.Base + te->AddressOfEntryPoint);
}

// Loaded at its own flash address the image is its file (its layout is the memory layout); loaded
// elsewhere it differs exactly by the load distance in the relocated words.
TEST_F(RomVolume, TheMemoryCopyIsTheFileRelocated) {
  qemu::PeimFile peims[qemu::PeimCapacity];
  ASSERT_EQ(Find(peims), 1u);
  const qemu::PeimFile& peim = peims[0];
  Bytes same(0x10000), moved(0x10000);
  const qemu::LoadedImage at_flash =
      qemu::LoadImageIntoMemory(peim, same.data(), same.size(), peim.ImageAddress);
  EXPECT_EQ(at_flash.Base, qemu::ImageInPlace(peim).Base);
  ASSERT_LE(peim.ImageSize, at_flash.Size);
  EXPECT_EQ(Bytes(same.begin(), same.begin() + peim.ImageSize),
            Bytes(peim.Image, peim.Image + peim.ImageSize));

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
    const char* message;
  };
  auto put32 = [](Bytes& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  auto put16 = [](Bytes& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
  auto in_place = [](qemu::PeimFile& p) { qemu::ImageInPlace(p); };
  auto load = [](qemu::PeimFile& p) {
    static Bytes memory(0x10000);
    qemu::LoadImageIntoMemory(p, memory.data(), memory.size(), 0x02800000);
  };
  const Case cases[] = {
      {"signature", [&](Bytes& b, size_t, size_t) { b[40] ^= 1; }, {}, "no _FVH signature"},
      {"header checksum", [&](Bytes& b, size_t, size_t) { b[55] ^= 1; }, {}, "header checksum"},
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
       "volume or header length"},
      {"file header checksum",
       [&](Bytes& b, size_t peim, size_t) { b[peim + 1] ^= 1; },
       {},
       "file header checksum"},
      {"TE signature", [&](Bytes& b, size_t, size_t te) { b[te] ^= 1; }, load, "no TE signature"},
      {"TE machine", [&](Bytes& b, size_t, size_t te) { put16(b, te + 2, 0x8664); }, load,
       "not an IA-32 image"},
      {"not rebased", [&](Bytes& b, size_t, size_t te) { b[te + 17] ^= 0x10; }, in_place,
       "not rebased for execution in place"},
      {"relocations beyond the image",
       [&](Bytes& b, size_t, size_t te) { put32(b, te + 24, 0x7FFFFF00); }, load,
       "relocations outside the image"},
      {"section data beyond the image",
       [&](Bytes& b, size_t, size_t te) { put32(b, te + 40 + 16, 0x00100000); }, load,
       "section data outside the image"},
  };
  const Bytes pristine = volume_;
  const size_t peim = PeimOffset();
  const size_t te = TeOffset();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    volume_ = pristine;
    c.corrupt(volume_, peim, te);
    const std::string message = Refusal(c.use);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

} // namespace
