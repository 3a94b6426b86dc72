// The end-of-PEI measurements over whole boots: which firmware descriptor leads to which PCR 0
// events, and the descriptor copy left in FirmwareDescriptorHob.
#include <cstring>

#include "pi/firmware_descriptor.h"
#include "pi/guids.h"
#include "pi/tcg_event.h"
#include "sim/crypto/digest.h"
#include "tests/boot/boot_fixture.h"

namespace {

using namespace sim::tpm2;

// The defaults describe a boot that measures nothing and leaves no copy, so Check({}) demands an
// empty log and no HOB. Tests fill the fields by position, so their order matters. The S-CRTM and
// blob fields are compared only when events is true.
struct Expected {
  bool events = false;        // both PCR 0 events measured
  std::vector<uint8_t> scrtm; // S-CRTM event data
  uint64_t blob_base = 0;
  uint64_t blob_length = 0;
  std::vector<uint8_t> blob_hashed; // bytes the blob event's digests are of
  size_t copy_size = 0;             // FirmwareDescriptorHob data; 0: none
};

// Joins the parts in argument order, which is the order the S-CRTM event data must have: both
// version parts, then the block.
std::vector<uint8_t> Concat(std::initializer_list<std::span<const uint8_t>> parts) {
  std::vector<uint8_t> bytes;
  for (auto part : parts) {
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  return bytes;
}

// Base in the first 8 bytes and length in the last 8, in host byte order. A descriptor without a
// blob gives 16 zero bytes, not an empty vector.
std::vector<uint8_t> BlobEvent(uint64_t base, uint64_t length) {
  std::vector<uint8_t> data(16);
  std::memcpy(data.data(), &base, 8);
  std::memcpy(data.data() + 8, &length, 8);
  return data;
}

class EndOfPei : public ::testing::Test {
protected:
  void Run(sim::FlashSetup flash) {
    sim::BoardConfig config;
    config.flash = std::move(flash);
    // The board stays in the fixture after the run because Check later compares the log with its
    // TPM.
    board = std::make_unique<sim::Board>(std::move(config));
    result = board->Run().boots.at(0);
    ASSERT_TRUE(result.end_of_pei);
    ASSERT_TRUE(result.faults.empty());
  }

  void Check(const Expected& expected) {
    const auto copies = result.GuidHobData(pi::guids::FirmwareDescriptorHob);
    // A copy size of 0 means that no HOB may exist at all, not that an empty one is expected.
    ASSERT_EQ(copies.size(), expected.copy_size == 0 ? 0u : 1u);
    if (expected.copy_size != 0) {
      EXPECT_EQ(copies[0].size(), expected.copy_size);
    }
    const std::vector<eventlog::Event> log = sim::EventLog(result);
    // The two events come together or not at all, so one event alone fails here. ASSERT also stops
    // before log[0] and log[1] are read from a shorter log.
    ASSERT_EQ(log.size(), expected.events ? 2u : 0u);
    if (expected.events) {
      EXPECT_EQ(log[0].pcr, 0u);
      EXPECT_EQ(log[0].type, pi::EV_S_CRTM_VERSION);
      EXPECT_EQ(log[0].data, expected.scrtm);
      ASSERT_EQ(log[0].digests.size(), 2u);
      EXPECT_EQ(log[0].digests[1].digest, sim::ComputeDigest(pi::TPM_ALG_SHA256, expected.scrtm));
      EXPECT_EQ(log[1].pcr, 0u);
      EXPECT_EQ(log[1].type, pi::EV_EFI_PLATFORM_FIRMWARE_BLOB);
      // The blob event's data names only where the blob lies, while its digests below are of the
      // blob's bytes. The two are therefore checked against different expectations.
      EXPECT_EQ(log[1].data, BlobEvent(expected.blob_base, expected.blob_length));
      ASSERT_EQ(log[1].digests.size(), 2u);
      EXPECT_EQ(log[1].digests[0].digest,
                sim::ComputeDigest(pi::TPM_ALG_SHA1, expected.blob_hashed));
      EXPECT_EQ(log[1].digests[1].digest,
                sim::ComputeDigest(pi::TPM_ALG_SHA256, expected.blob_hashed));
    }
    // Runs for an empty log too, so an extend without a log entry would not go unnoticed.
    boot::ExpectReplayMatches(*board, result);
  }

  std::unique_ptr<sim::Board> board;
  sim::BootResult result;
};

// For descriptors that are recognised well enough to be copied but lead to no measurement.
Expected CopyOnly(size_t size) {
  Expected expected;
  expected.copy_size = size;
  return expected;
}

// Only the descriptor is replaced; the other flash settings keep their defaults.
sim::FlashSetup WithDescriptor(sim::DescriptorContents descriptor) {
  sim::FlashSetup flash;
  flash.descriptor = std::move(descriptor);
  return flash;
}

TEST_F(EndOfPei, NoDescriptorMeasuresNothing) {
  Run(WithDescriptor(std::monostate{}));
  Check({});
}

TEST_F(EndOfPei, ErasedPointerCountsAsNoDescriptor) {
  sim::FlashSetup flash;
  flash.descriptor_pointer = 0xFFFFFFFF;
  Run(flash);
  Check({});
}

TEST_F(EndOfPei, Layout4WithTheScrtmEntryInTheLastSlot) {
  sim::Layout4Descriptor d = sim::SampleLayout4Descriptor();
  // Slot 31 makes the search reach the end of the table; one that stopped a slot early would
  // measure nothing.
  d.components[0].slot = 31;
  Run(WithDescriptor(d));
  const auto& scrtm = d.components[0];
  const auto& blob = d.components[1];
  Check({true, Concat({d.version.part1, d.version.part2, scrtm.block}), blob.base, blob.length,
         std::vector<uint8_t>(blob.block.begin(), blob.block.end()),
         pi::firmware_descriptor::v4::CopySize});
  EXPECT_EQ(sim::EventLog(result)[0].data.size(), 200u);
}

TEST_F(EndOfPei, Layout4WithoutTheBlobNameMeasuresNothing) {
  sim::Layout4Descriptor d = sim::SampleLayout4Descriptor();
  // Drops the blob component. The S-CRTM component is still there, yet neither event may appear,
  // while the copy is still left.
  d.components.pop_back();
  Run(WithDescriptor(d));
  Check(CopyOnly(pi::firmware_descriptor::v4::CopySize));
}

TEST_F(EndOfPei, Layout4WithAnErasedLengthMeasuresNothing) {
  sim::Layout4Descriptor d = sim::SampleLayout4Descriptor();
  // Spoils the S-CRTM component only; the intact blob component must not be measured on its own.
  d.components[0].length = 0xFFFFFFFF;
  Run(WithDescriptor(d));
  Check(CopyOnly(pi::firmware_descriptor::v4::CopySize));
}

TEST_F(EndOfPei, Layout3WithAnotherBlockSizeMeasuresNothing) {
  sim::Layout3Descriptor d = sim::SampleLayout3Descriptor();
  d.block_size = 0x100;
  Run(WithDescriptor(d));
  Check(CopyOnly(pi::firmware_descriptor::v3::CopySize));
}

TEST_F(EndOfPei, Layout3AloneGivesAnEmptyBlobEvent) {
  const sim::Layout3Descriptor d = sim::SampleLayout3Descriptor();
  Run(WithDescriptor(d));
  // Layout 3 has no blob of its own, but the blob event is still measured: base 0, length 0, and
  // digests of zero bytes.
  Check({true,
         Concat({d.version.part1, d.version.part2, d.block}),
         0,
         0,
         {},
         pi::firmware_descriptor::v3::CopySize});
  EXPECT_EQ(sim::EventLog(result)[0].data.size(), 456u);
}

TEST_F(EndOfPei, Layout3WithAPointerHobToALayout4Descriptor) {
  const sim::Layout3Descriptor d = sim::SampleLayout3Descriptor();
  sim::Layout4Descriptor second = sim::SampleLayout4Descriptor();
  // Slot and base are set here so that the blob event must carry 0xFFA00000, taken from the
  // pointed descriptor. The S-CRTM data still comes from the layout 3 one, and so does the size of
  // the copy.
  second.components[1].slot = 7;
  second.components[1].base = 0xFFA00000;
  sim::FlashSetup flash = WithDescriptor(d);
  flash.pointed_descriptor = second;
  Run(flash);
  const auto& blob = second.components[1];
  Check({true, Concat({d.version.part1, d.version.part2, d.block}), blob.base, blob.length,
         std::vector<uint8_t>(blob.block.begin(), blob.block.end()),
         pi::firmware_descriptor::v3::CopySize});
}

TEST_F(EndOfPei, PointerHobToALayout4DescriptorWithoutTheBlobCountsAsNone) {
  const sim::Layout3Descriptor d = sim::SampleLayout3Descriptor();
  sim::Layout4Descriptor second = sim::SampleLayout4Descriptor();
  // The same gap that silences both events in a main layout 4 descriptor only empties the blob
  // event here, because the S-CRTM data comes from the layout 3 descriptor.
  second.components.pop_back();
  sim::FlashSetup flash = WithDescriptor(d);
  flash.pointed_descriptor = second;
  Run(flash);
  Check({true,
         Concat({d.version.part1, d.version.part2, d.block}),
         0,
         0,
         {},
         pi::firmware_descriptor::v3::CopySize});
}

TEST_F(EndOfPei, PointerHobToNoDescriptor) {
  const sim::Layout3Descriptor d = sim::SampleLayout3Descriptor();
  sim::FlashSetup flash = WithDescriptor(d);
  // The expected result equals that of a layout 3 descriptor alone: a pointer that leads nowhere
  // does not suppress the events.
  flash.pointer_hob_address = 0xFFFFFFFF;
  Run(flash);
  Check({true,
         Concat({d.version.part1, d.version.part2, d.block}),
         0,
         0,
         {},
         pi::firmware_descriptor::v3::CopySize});
}

TEST_F(EndOfPei, Layout5StillLeavesACopy) {
  sim::Layout3Descriptor d = sim::SampleLayout3Descriptor();
  // Only the version number changes; the contents stay layout 3, and the copy keeps the layout 3
  // size.
  d.layout_version = 5;
  Run(WithDescriptor(d));
  Check(CopyOnly(pi::firmware_descriptor::v3::CopySize));
}

TEST_F(EndOfPei, DescriptorRunningPastTheAddressSpaceIsNone) {
  sim::FlashSetup flash;
  // From 0xFFFFF001 to the 4 GiB limit there are 0xFFF, or 4095, bytes, too few for the
  // descriptor. Not even a copy may be left.
  flash.descriptor_pointer = 0xFFFFF001;
  Run(flash);
  Check({});
}

} // namespace
