// The FIT lookups and the Boot Policy Manifest lookup over flash images built by the simulator.
#include <optional>
#include <vector>

#include "peim/arch/hw.h"
#include "peim/bootguard/boot_guard_flash.h"
#include "sim/flash/boot_guard_flash.h"
#include "sim/flash/fit.h"
#include "tests/common/platform_fixture.h"

namespace {

constexpr uint32_t kFit = 0xFFFE0000;
constexpr uint32_t kSignature = 0x000906EA; // family 6, model 0x9E, stepping 10

class FitTest : public PlatformTest {
protected:
  // SelectStartupAcm takes the processor signature from CPUID leaf 1, so a value must be in place
  // before any selection. AcmSelectionTest replaces it per case.
  FitTest() { machine.SetCpuid(1, {kSignature, 0, 0, 0}); }
  void Map() { machine.MapFlash(flash.Bytes()); }
  // Places the table first and maps the image last. Tests that need a pointer different from the
  // table's address, or no table at all, fill the image themselves and call Map directly.
  void MapFit(const sim::Fit& fit, uint32_t at = kFit) {
    sim::PlaceFit(flash, at, fit);
    Map();
  }
  sim::FlashImage flash{1u << 20};
};

// The size is fixed at 0x100 because the lookups under test are judged by type and address alone.
sim::FitEntry Typed(uint8_t type, uint32_t address) {
  return sim::FitEntry::Manifest(type, address, 0x100);
}

// Bit 7 of the type byte is a flag and is dropped before comparing: 0x8B & 0x7F is 0x0B, and a
// header type of 0x80 still counts as 0. A type that is absent gives 0 rather than an error.
TEST_F(FitTest, HeaderWithCheckValidIsAcceptedAndEntryTypesIgnoreBit7) {
  sim::Fit fit;
  fit.header_type = 0x80;
  fit.entries = {Typed(0x8B, 0xFFFD0000), Typed(0x0C, 0xFFFD1000)};
  MapFit(fit);
  EXPECT_EQ(FindFitEntry(0x0B), 0xFFFD0000u);
  EXPECT_EQ(FindFitEntry(0x0C), 0xFFFD1000u);
  EXPECT_EQ(FindFitEntry(0x02), 0u);
}

// The header is entry 0 and has type 0, so a search for type 0 ends on it. The first four
// signature bytes 5F 46 49 54, read little-endian, give 0x5449465F.
TEST_F(FitTest, HeaderEntryTakesPartInTheSearch) {
  sim::Fit fit;
  fit.entries = {Typed(0x0B, 0xFFFD0000)};
  MapFit(fit);
  // The header's Address field holds the signature, read as its low dword.
  EXPECT_EQ(FindFitEntry(0x00), 0x5449465Fu);
}

// All eight signature bytes count. Here only the last differs, and both lookups give up although
// the entries behind it are well formed.
TEST_F(FitTest, SignatureWithoutThreeBlanksFindsNothing) {
  sim::Fit fit;
  fit.signature = {'_', 'F', 'I', 'T', '_', ' ', ' ', '!'};
  fit.entries = {Typed(0x0B, 0xFFFD0000), sim::FitEntry::StartupAcm(0xFFFC0000)};
  MapFit(fit);
  EXPECT_EQ(FindFitEntry(0x0B), 0u);
  EXPECT_EQ(SelectStartupAcm(), 0u);
}

// Unlike 0x80, the value 0x01 is still not zero once bit 7 is dropped, so the table is refused
// before its entries are searched.
TEST_F(FitTest, HeaderWhoseTypeIsNotZeroFindsNothing) {
  sim::Fit fit;
  fit.header_type = 0x01;
  fit.entries = {Typed(0x0B, 0xFFFD0000)};
  MapFit(fit);
  EXPECT_EQ(FindFitEntry(0x0B), 0u);
}

// Type 0 is searched too, because the header itself would answer it: with a count of zero not even
// entry 0 may be looked at.
TEST_F(FitTest, CountZeroFindsNothing) {
  sim::Fit fit;
  fit.count_override = 0;
  fit.entries = {Typed(0x0B, 0xFFFD0000), sim::FitEntry::StartupAcm(0xFFFC0000)};
  MapFit(fit);
  EXPECT_EQ(FindFitEntry(0x0B), 0u);
  EXPECT_EQ(FindFitEntry(0x00), 0u);
  EXPECT_EQ(SelectStartupAcm(), 0u);
}

// The count includes the header, so 2 covers the header and the 0x0B entry. The 0x0C entry at
// index 2 lies in flash but outside the table.
TEST_F(FitTest, CountBoundsTheSearch) {
  sim::Fit fit;
  fit.count_override = 2;
  fit.entries = {Typed(0x0B, 0xFFFD0000), Typed(0x0C, 0xFFFD1000)};
  MapFit(fit);
  EXPECT_EQ(FindFitEntry(0x0B), 0xFFFD0000u);
  EXPECT_EQ(FindFitEntry(0x0C), 0u);
}

// The walk returns at the first hit. The fallback rule of SelectStartupAcm is the reverse: there
// the last unmatched candidate wins.
TEST_F(FitTest, FirstOfTwoEntriesOfOneTypeWins) {
  sim::Fit fit;
  fit.entries = {Typed(0x0C, 0xFFFD1000), Typed(0x0C, 0xFFFD2000)};
  MapFit(fit);
  EXPECT_EQ(FindFitEntry(0x0C), 0xFFFD1000u);
}

// Entry addresses are 64 bits wide: 0x12345678FFFD0000 comes back as 0xFFFD0000, and the high half
// does not cause a refusal.
TEST_F(FitTest, OnlyTheLowDwordOfAnEntryAddressIsReturned) {
  sim::FitEntry entry = Typed(0x0B, 0xFFFD0000);
  entry.address |= 0x12345678ull << 32;
  sim::Fit fit;
  fit.entries = {entry};
  MapFit(fit);
  EXPECT_EQ(FindFitEntry(0x0B), 0xFFFD0000u);
}

// A table at 0xFFFFFF80: with N entries it ends at 0xFFFFFF80 + 16 N.
class FitBoundTest : public FitTest, public ::testing::WithParamInterface<uint32_t> {};

// With 4 entries the table ends at 0xFFFFFFC0, exactly at the FIT pointer, and is accepted. With 5
// it ends at 0xFFFFFFD0 and the ACM selection returns 0. FindFitEntry has no such limit and finds
// its entry both times.
TEST_P(FitBoundTest, AcmSelectionRequiresTheTableToEndAtTheFitPointer) {
  const uint32_t count = GetParam();
  sim::Fit fit;
  fit.entries = {sim::FitEntry::StartupAcm(0xFFFC0000), Typed(0x0B, 0xFFFD0000),
                 Typed(0x0C, 0xFFFD1000)};
  // Four is the true count, the header plus three entries. Five claims one more slot, which would
  // lie over the FIT pointer itself.
  fit.count_override = count;
  MapFit(fit, 0xFFFFFF80);
  EXPECT_EQ(FindFitEntry(0x0B), 0xFFFD0000u);
  EXPECT_EQ(SelectStartupAcm(), 0xFFFFFF80ull + 16 * count <= 0xFFFFFFC0 ? 0xFFFC0000u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Ends, FitBoundTest, ::testing::Values(4u, 5u));

// FindFitEntry goes by the low dword of the pointer and still reaches the table, while
// SelectStartupAcm refuses a pointer whose high dword is not zero.
TEST_F(FitTest, FitPointerWithAHighDwordFailsOnlyTheAcmSelection) {
  sim::Fit fit;
  fit.entries = {sim::FitEntry::StartupAcm(0xFFFC0000), Typed(0x0B, 0xFFFD0000)};
  flash.Place(kFit, fit.Bytes());
  sim::PlaceFitPointer(flash, 0x0000000100000000ull | kFit);
  Map();
  EXPECT_EQ(FindFitEntry(0x0B), 0xFFFD0000u);
  EXPECT_EQ(SelectStartupAcm(), 0u);
}

// A 16-byte header at 0xFFFFFFF8 would end 8 bytes past 4 GiB. The trace shows that the lookups do
// not carry on at low memory after a 32-bit wrap.
TEST_F(FitTest, TableWhoseHeaderCannotFitBelow4GiBIsRefused) {
  sim::PlaceFitPointer(flash, 0xFFFFFFF8);
  Map();
  machine.StartTrace();
  EXPECT_EQ(FindFitEntry(0x0B), 0u);
  EXPECT_EQ(SelectStartupAcm(), 0u);
  // Only memory accesses are held to the flash range, since addresses of other kinds of access are
  // not memory addresses.
  for (const sim::Access& a : machine.Trace()) {
    EXPECT_FALSE(a.kind == sim::AccessKind::Memory && a.address < flash.Base()) << a.address;
  }
}

// The table starts 0x100 bytes below 4 GiB, so 16 entries of 16 bytes fit, header included. The
// count claims the most that 24 bits can hold, and the walk must end at the address limit instead
// of following it.
TEST_F(FitTest, EntryWalkStopsAtTheTopOfTheAddressSpace) {
  sim::Fit fit;
  fit.count_override = 0xFFFFFF;
  MapFit(fit, 0xFFFFFF00);
  machine.StartTrace();
  EXPECT_EQ(FindFitEntry(0x0B), 0u);
  size_t entryReads = 0;
  for (const sim::Access& a : machine.Trace()) {
    // An address that wrapped past 4 GiB would show up here as a small number.
    EXPECT_GE(a.address, 0xFFFFFF00u);
    EXPECT_FALSE(a.unclaimed);
    // The type byte sits at offset 14 of an entry, so each read at such an address marks one entry
    // examined.
    entryReads += a.address % 16 == 14 ? 1 : 0;
  }
  EXPECT_EQ(entryReads, 17u); // the header test, then each of the 16 entries up to 4 GiB
}

// ACM selection: the entries, in table order, and the index of the one chosen (-1: none).
struct AcmCase {
  const char* name;
  std::vector<sim::FitEntry> entries;
  // Counts from the first listed entry, not from the FIT header that precedes it in the table.
  int chosen;
  // The value CPUID leaf 1 reports; cases that leave it out run on the fixture's processor.
  uint32_t signature = kSignature;
};

// One page per index makes the returned address name the chosen entry: index 2 gives 0xFFF02000.
// No ACM is placed there, because the selection is judged by the table alone.
uint32_t AcmAddress(size_t index) {
  return 0xFFF00000 + static_cast<uint32_t>(index) * 0x1000;
}

// An entry without processor match data, which serves as the fallback when nothing matches.
sim::FitEntry Any(size_t i) {
  return sim::FitEntry::StartupAcm(AcmAddress(i));
}
sim::FitEntry Matched(size_t i, sim::AcmProcessorMatch m) {
  return sim::FitEntry::StartupAcm(AcmAddress(i), m);
}
// The all-zero match would fit every processor, so if such an entry is passed over, its version is
// the only reason.
sim::FitEntry Version(size_t i, uint16_t version) {
  sim::FitEntry e = sim::FitEntry::StartupAcm(AcmAddress(i), sim::AcmProcessorMatch{});
  e.version = version;
  return e;
}
sim::AcmProcessorMatch Exact() {
  return sim::AcmProcessorMatch::For(kSignature);
}
// Differs from kSignature in the extended model (8 against 9) and in the stepping. Since the
// stepping is ignored, the extended model alone makes it fail.
sim::AcmProcessorMatch Other() {
  return sim::AcmProcessorMatch::For(0x000806EC);
}
sim::AcmProcessorMatch With(sim::AcmProcessorMatch m, uint8_t v2, uint8_t m2) {
  m.v2 = v2;
  m.m2 = m2;
  return m;
}

// A matching entry beats a fallback wherever it stands, and the first match wins; without a match,
// the last fallback is taken. So fallback, match, match gives index 1, while fallback, mismatch,
// fallback gives index 2. Bit 2 of v2 rules an entry out whatever its masks say.
const AcmCase kAcmCases[] = {
    {"LastVersion0100WithoutMatch", {Any(0), Matched(1, Other()), Any(2)}, 2},
    {"MatchBeatsEarlierFallback", {Any(0), Matched(1, Exact())}, 1},
    {"MatchBeatsLaterFallback", {Matched(0, Exact()), Any(1)}, 0},
    {"EarlierOfTwoMatches", {Any(0), Matched(1, Exact()), Matched(2, Exact())}, 1},
    {"LoneVersion0300", {Version(0, 0x0300)}, -1},
    {"Version0300IsSkipped", {Any(0), Version(1, 0x0300)}, 0},
    {"NoneWithoutTypeTwo", {sim::FitEntry::Manifest(0x0B, AcmAddress(0), 16)}, -1},
    {"CheckValidBitOnAcmEntry",
     {[] {
       // The flag has to be added to a finished entry, hence a lambda called in place inside the
       // initializer.
       sim::FitEntry e = Matched(0, Exact());
       e.type |= sim::kFitCheckValid;
       return e;
     }()},
     0},
    {"ZeroMasksMatchEveryProcessor", {Any(0), Matched(1, sim::AcmProcessorMatch{})}, 1},
    {"ZeroMasksMatchAnotherProcessor", {Matched(0, sim::AcmProcessorMatch{})}, 0, 0xFFFFFFFF},
    {"SteppingTakesNoPart", {Matched(0, Exact())}, 0, kSignature ^ 0x0000000F},
    {"UpperSignatureBitsTakeNoPart", {Matched(0, Exact())}, 0, kSignature ^ 0xFF00C000},
    {"ModelMismatch", {Matched(0, Exact())}, -1, kSignature ^ 0x00000010},
    {"ProcessorTypeMismatch", {Matched(0, Exact())}, -1, kSignature ^ 0x00001000},
    {"ExtendedModelMismatch", {Matched(0, Exact())}, -1, kSignature ^ 0x00010000},
    {"ExtendedFamilyMismatch", {Matched(0, Exact())}, -1, kSignature ^ 0x00100000},
    {"V2Bit2NeverMatchesWithZeroMask", {Matched(0, With({}, 0x04, 0x00))}, -1},
    {"V2Bit2NeverMatchesWithFullMask", {Matched(0, With(Exact(), 0x04, 0xFF))}, -1},
    {"V2Bit2NeverMatchesEvenWithTypeBits", {Matched(0, With(Exact(), 0x07, 0xFF))}, -1, 0x3906EA},
};

class AcmSelectionTest : public FitTest, public ::testing::WithParamInterface<AcmCase> {};

// Signatures that differ in bits 0-3, 14-15 or 24-31 still match, while flipping bit 4, 12, 16 or
// 20 loses the match. With no fallback in those cases, a lost match gives 0.
TEST_P(AcmSelectionTest, ChoosesTheEntryForTheProcessor) {
  const AcmCase& c = GetParam();
  machine.SetCpuid(1, {c.signature, 0, 0, 0});
  sim::Fit fit;
  fit.entries = c.entries;
  MapFit(fit);
  EXPECT_EQ(SelectStartupAcm(), c.chosen < 0 ? 0u : AcmAddress(static_cast<size_t>(c.chosen)));
}

INSTANTIATE_TEST_SUITE_P(Entries, AcmSelectionTest, ::testing::ValuesIn(kAcmCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Boot Policy Manifest shapes.
class BpmLookupTest : public FitTest {
protected:
  static constexpr uint32_t kBpm = 0xFFFD1000;
  // No FIT is needed here, because FindBpmElement is given the manifest's address directly.
  void MapBpm(const sim::BootPolicyManifest& bpm) {
    flash.Place(kBpm, bpm.Bytes());
    Map();
  }
};

// Packs eight characters into two little-endian dwords; the ninth array element is the terminator.
// "__PMDA__" gives 0x4D505F5F and 0x5F5F4144. The casts through uint8_t keep a negative char from
// spreading its sign into the upper bits.
constexpr StructureId kId(const char (&text)[9]) {
  auto word = [&](int at) {
    return static_cast<UINT32>(static_cast<uint8_t>(text[at])) |
           static_cast<UINT32>(static_cast<uint8_t>(text[at + 1])) << 8 |
           static_cast<UINT32>(static_cast<uint8_t>(text[at + 2])) << 16 |
           static_cast<UINT32>(static_cast<uint8_t>(text[at + 3])) << 24;
  };
  return {word(0), word(4)};
}

TEST_F(BpmLookupTest, StructureIdsAreTheirAsciiWords) {
  EXPECT_EQ(kId("__ACBP__").Low, kBootPolicyManifestId.Low);
  EXPECT_EQ(kId("__ACBP__").High, kBootPolicyManifestId.High);
  EXPECT_EQ(kId("__IBBS__").High, kIbbElementId.High);
  EXPECT_EQ(kId("__DIGE__").Low, kIbbDigestListId.Low);
  EXPECT_EQ(kId("__PMDA__").Low, 0x4D505F5Fu);
  EXPECT_EQ(kId("__PMDA__").High, 0x5F5F4144u);
}

// The manifest header takes 20 bytes, so the first element is at +20. Its digest list starts 68
// bytes in when the post-IBB digest is empty; the 32 bytes set here move it to 100. The second IBB
// element must not be the one returned.
TEST_F(BpmLookupTest, FirstIbbElementAndItsDigestList) {
  sim::IbbElement ibb = sim::DefaultIbbElement();
  ibb.post_ibb_digest = std::vector<uint8_t>(32, 0x11);
  sim::BootPolicyManifest bpm;
  bpm.elements = {ibb.Bytes(), sim::IbbElement{}.Bytes(), sim::ManufacturerElement{}.Bytes()};
  MapBpm(bpm);
  EXPECT_EQ(FindBpmElement(kBpm, kIbbElementId), kBpm + 20);
  EXPECT_EQ(FindBpmElement(kBpm, kIbbDigestListId), kBpm + 20 + 100);
  EXPECT_EQ(ReadPhys16(kBpm + 20 + 100 + 2), 5u); // the list's count
}

// These elements are present in the manifest, so 0 means that their ids are not served, not that
// the search missed them.
TEST_F(BpmLookupTest, ManufacturerAndTxtIdsAreNeverReturned) {
  sim::BootPolicyManifest bpm;
  bpm.elements = {sim::DefaultIbbElement().Bytes(), sim::TxtElement{}.Bytes(),
                  sim::PlatformConfigElement{}.Bytes(), sim::ManufacturerElement{}.Bytes()};
  MapBpm(bpm);
  EXPECT_EQ(FindBpmElement(kBpm, kId("__PMDA__")), 0u);
  EXPECT_EQ(FindBpmElement(kBpm, kId("__TXTS__")), 0u);
  EXPECT_EQ(FindBpmElement(kBpm, kBootPolicyManifestId), 0u);
}

// Only the first element is considered: an IBB element in second place is not found, and neither
// is its digest list.
TEST_F(BpmLookupTest, FirstElementTxtGivesNothing) {
  sim::BootPolicyManifest bpm;
  bpm.elements = {sim::TxtElement{}.Bytes(), sim::DefaultIbbElement().Bytes()};
  MapBpm(bpm);
  EXPECT_EQ(FindBpmElement(kBpm, kIbbElementId), 0u);
  EXPECT_EQ(FindBpmElement(kBpm, kIbbDigestListId), 0u);
}

TEST_F(BpmLookupTest, ManifestWithoutItsStructureIdGivesNothing) {
  sim::BootPolicyManifest bpm;
  bpm.structure_id = {'_', '_', 'K', 'E', 'Y', 'M', '_', '_'};
  bpm.elements = {sim::DefaultIbbElement().Bytes()};
  MapBpm(bpm);
  EXPECT_EQ(FindBpmElement(kBpm, kIbbElementId), 0u);
  EXPECT_EQ(FindBpmElement(0, kIbbElementId), 0u);
}

// The digest list's position depends on a 16-bit size taken from flash, so the sum can pass 4 GiB.
// The IBB element itself lies below and is still found.
TEST_F(BpmLookupTest, DigestListWhoseCountWouldLieAbove4GiBIsRefused) {
  sim::IbbElement ibb;
  ibb.post_ibb_digest = std::vector<uint8_t>(0x80, 0);
  sim::BootPolicyManifest bpm;
  bpm.elements = {ibb.Bytes()};
  const uint32_t at = 0xFFFFFF00;
  const std::vector<uint8_t> bytes = bpm.Bytes();
  // Only 0xC0 bytes are placed, which ends the copy at 0xFFFFFFC0. The 0x80-byte digest makes the
  // manifest long enough for that cut.
  flash.Place(at, std::span(bytes).first(0xC0));
  // Overwrites the size of the post-IBB digest. The list would then start at 0xFFFFFF00 + 20 + 68
  // + 0xFFFF = 0x10000FF57, which a 32-bit sum would turn into 0xFF57.
  flash.PatchU16(at + 20 + 62, 0xFFFF);
  Map();
  EXPECT_EQ(FindBpmElement(at, kIbbElementId), at + 20);
  EXPECT_EQ(FindBpmElement(at, kIbbDigestListId), 0u);
}

} // namespace
