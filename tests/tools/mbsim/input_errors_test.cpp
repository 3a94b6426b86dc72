// Bad scenarios and bad files: a clear message naming the file and the key's JSON pointer, and a
// non-zero exit, never a crash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/mbsim/run_helpers.h"

namespace {

using testing::HasSubstr;

// One scenario text and the start of the refusal it has to bring. The text is kept raw, not as a
// JSON value, so that an empty file, a trailing comma or a number too large for a double can be a
// case as well.
struct BadScenario {
  // Becomes the last part of the test's name, so GoogleTest needs it unique within the table and
  // made of letters, digits and underscores.
  const char* name;
  std::string text;
  // Compared as a prefix, so a row may stop where the rest of the wording does not matter, as
  // "/tpm/faults/commands/0/command: " does. An error about the document as a whole has no pointer
  // in front, as in "expected an object, found an array".
  std::string message; // after "scenario.json: "
};

// Builds the long and deep inputs that would be unreadable as literals. The result has
// piece.size() * times characters: Repeated("/0", 15) gives 30 of them, and a count of 0 gives an
// empty string.
std::string Repeated(const std::string& piece, size_t times) {
  std::string text;
  // The final size is known beforehand, so one allocation serves the whole loop, which takes over
  // a million turns for the megabyte strings.
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

// The elements of a JSON array, each written as element.
std::string ArrayOf(const std::string& element, size_t count) {
  // Each element brings its own comma, which leaves one too many at the end: ArrayOf("{}", 3)
  // starts out as "{},{},{},".
  std::string text = Repeated(element + ",", count);
  // Drops the comma after the last element. JSON does not allow it, and a row would then be
  // refused as malformed instead of for its number of elements. There must be a character to
  // remove, so count has to be at least 1; an empty array is written out as "[]" in the rows that
  // need one.
  text.pop_back();
  return "[" + text + "]";
}

// 1048576. Used as a count for Repeated, it multiplies the length of the piece, so "1" gives
// 1048576 characters and "a5" gives twice as many.
constexpr size_t kMegabyte = 1u << 20;
// A megabyte once decoded, but 2097152 characters as text; with the "0g" that one row appends,
// this makes the 2097154 characters its message reports. It has to stay above kBadScenarios: both
// are built at program start in the order they are defined, and rows of that table copy this
// string into their text.
const std::string kMegabyteOfHex = Repeated("a5", kMegabyte);

// Carries no state of its own; it only ties the rows of the table to the test body below.
class BadScenarios : public testing::TestWithParam<BadScenario> {};

// Runs the row's text as scenario.json in a fresh directory and checks the refusal from four
// sides: the exit code, the start of the message, its length and the empty normal output. All four
// are EXPECTs, so one run shows everything that is off about a row.
TEST_P(BadScenarios, AreRefusedWithTheKeysPath) {
  // Declared first so that the directory is still there while the run reads the scenario and while
  // the expected message is put together from its path.
  eventlog_test::ScratchDirectory directory;
  const mbsim_test::RunOutput output = mbsim_test::RunText(directory, GetParam().text);
  // Bad input has an exit code of its own, apart from kExitHalted, which stands for a scenario
  // that was accepted and whose boot was then stopped.
  EXPECT_EQ(output.exit_code, mbsim::kExitBadInput);
  // Every refusal reads "mbsim: FILE: ...", the file as the user named it.
  EXPECT_THAT(output.err, testing::StartsWith("mbsim: " + directory.Path("scenario.json").string() +
                                              ": " + GetParam().message));
  // A refusal quotes a long value by its start and its size.
  EXPECT_LT(output.err.size(), 1000u);
  // Nothing may reach the normal output of a refused run, where a caller could take it for a
  // result. If something does, the stray text is printed with the failure.
  EXPECT_TRUE(output.out.empty()) << output.out;
}

// Many limits are probed one step past the edge, so that a bound moved by one shows up: 65 boots
// against 64, or a raw descriptor of 0x3F001 = 258049 bytes against 258048. Some numbers are
// worked out: key_bits 3079 makes 3079 / 8 = 384 bytes, rounded down, and three segments of
// 0x800000 bytes make 25165824. The 21-character integer string has the value 1, so only its
// length can be at fault. In the deep document the root is level 1, /tpm level 2, and fifteen "/0"
// lead to level 17, the first one refused.
const BadScenario kBadScenarios[] = {
    {"UnknownTopLevelKey", R"({"tmp": {}})", "/tmp: unknown key"},
    {"UnknownNestedKey", R"({"tpm": {"faults": {"never_grant": true}}})",
     "/tpm/faults/never_grant: unknown key"},
    {"UnknownAlgorithm", R"({"tpm": {"banks": ["sha1", "sha256", "sha3"]}})",
     "/tpm/banks/2: unknown value \"sha3\" (expected one of \"sha1\", \"sha256\", \"sha384\", "
     "\"sha512\", \"sm3_256\")"},
    {"WrongTypeBoolean", R"({"tokens": {"startup_policy": true}})",
     "/tokens/startup_policy: expected an integer (decimal or 0x hexadecimal), found a boolean"},
    {"WrongTypeString", R"({"crypto": {"present": "yes"}})",
     "/crypto/present: expected true or false, found a string"},
    {"WrongTypeObject", R"({"boots": {"mode": "normal"}})",
     "/boots: expected an array, found an object"},
    {"WrongTypeDocument", R"([1, 2])", "expected an object, found an array"},
    {"OutOfRange", R"({"tokens": {"startup_policy": 256}})",
     "/tokens/startup_policy: value 256 out of range"},
    {"Negative", R"({"measurements": [{"pcr": -1}]})", "/measurements/0/pcr: negative value"},
    {"PcrAbove23", R"({"measurements": [{"pcr": 24}]})", "/measurements/0/pcr: value 24"},
    {"BadHex", R"({"measurements": [{"data": {"hex": "0g"}}]})",
     "/measurements/0/data/hex: expected hexadecimal bytes"},
    {"UnknownInterface", R"({"tpm": {"interface": "spi"}})",
     "/tpm/interface: unknown value \"spi\""},
    {"FaultOfTheOtherInterface", R"({"tpm": {"interface": "crb", "faults": {"bursts": [1]}}})",
     "/tpm/faults/bursts: applies to the FIFO interface only"},
    {"BypassWithoutCrb", R"({"tpm": {"crb_idle_bypass": true}})",
     "/tpm/crb_idle_bypass: applies to the CRB interface only"},
    {"NoBanks", R"({"tpm": {"banks": []}})", "/tpm/banks: expected at least 1 element, found 0"},
    {"BankTwice", R"({"tpm": {"banks": ["sha1", "sha1"]}})", "/tpm/banks/1: \"sha1\" listed twice"},
    {"S3First", R"({"boots": [{"mode": "s3_resume"}]})",
     "/boots/0/mode: an S3 resume needs an earlier boot"},
    {"NoBoots", R"({"boots": []})", "/boots: expected at least 1 element, found 0"},
    {"DigestsWithoutFlag",
     R"({"measurements": [{"digests": {"sha1": "0000000000000000000000000000000000000000"}}]})",
     "/measurements/0/digests: pre-computed digests need flags"},
    {"DigestOfTheWrongSize", R"({"measurements": [{"flags": 1, "digests": {"sha256": "00"}}]})",
     "/measurements/0/digests/sha256: a sha256 digest is 32 bytes, not 1"},
    {"DescriptorLayout5", R"({"firmware_descriptor": {"layout": 5}})",
     "/firmware_descriptor/layout: unknown value 5 (expected one of 4, 3, \"none\", \"raw\")"},
    {"VersionTooLong", R"({"firmware_descriptor": {"version": {"part1": "seventeen chars!!"}}})",
     "/firmware_descriptor/version/part1: text of 17 bytes"},
    {"ComponentSlot32", R"({"firmware_descriptor": {"components": [{"slot": 32}]}})",
     "/firmware_descriptor/components/0/slot: value 32 out of range"},
    {"FlashTooSmall", R"({"flash": {"size": 4096}})",
     "/flash/size: value 4096 out of range (262144 to 16777216)"},
    {"Locality2", R"({"boot_guard": {"registers": {"startup_locality": 2}}})",
     "/boot_guard/registers/startup_locality: the startup ACM starts the TPM at locality 0 or 3"},
    {"RegistersWithoutBootGuard",
     R"({"boot_guard": {"present": false, "registers": {"acm_status": 1}}})",
     "/boot_guard: \"registers\" given for a platform without Boot Guard"},
    {"KeyBitsAbove16Bits",
     R"({"boot_guard": {"key_manifest": {"signature": {"key_bits": 65536}}}})",
     "/boot_guard/key_manifest/signature/key_bits: value 65536 out of range (0 to 65535)"},
    {"KeyModulusOfAnotherSize",
     R"({"boot_guard": {"key_manifest": {"signature": {"key_bits": 3079, "key_modulus": "00"}}}})",
     "/boot_guard/key_manifest/signature/key_modulus: 1 bytes, but key_bits 3079 makes the field "
     "384 bytes"},
    {"FitEntriesNotAnArray", R"({"boot_guard": {"fit_entries": {"type": 2}}})",
     "/boot_guard/fit_entries: expected an array, found an object"},
    {"FitEntryUnknownKey",
     R"({"boot_guard": {"fit_entries": [{"type": 2, "structure": "acm", "sizes": 1}]}})",
     "/boot_guard/fit_entries/0/sizes: unknown key"},
    {"FitEntryWithoutType", R"({"boot_guard": {"fit_entries": [{"structure": "acm"}]}})",
     "/boot_guard/fit_entries/0: missing required key \"type\""},
    {"FitEntryOfTheHeadersType", R"({"boot_guard": {"fit_entries": [{"type": 0, "address": 0}]}})",
     "/boot_guard/fit_entries/0/type: value 0 out of range (1 to 127)"},
    {"FitEntryTypeAbove7F", R"({"boot_guard": {"fit_entries": [{"type": 128, "address": 0}]}})",
     "/boot_guard/fit_entries/0/type: value 128 out of range (1 to 127)"},
    {"FitEntryUnknownTypeName",
     R"({"boot_guard": {"fit_entries": [{"type": "microcode", "address": 0}]}})",
     "/boot_guard/fit_entries/0/type: expected \"startup_acm\", \"key_manifest\", "
     "\"boot_policy_manifest\" or an integer 1-0x7F, found \"microcode\""},
    {"FitEntryUnknownStructure",
     R"({"boot_guard": {"fit_entries": [{"type": 2, "structure": "fit"}]}})",
     "/boot_guard/fit_entries/0/structure: unknown value \"fit\""},
    {"FitEntryAddressAndStructure",
     R"({"boot_guard": {"fit_entries": [{"type": 2, "address": 0, "structure": "acm"}]}})",
     "/boot_guard/fit_entries/0/structure: a FIT entry has \"address\" or \"structure\", not both"},
    {"FitEntryPointingNowhere", R"({"boot_guard": {"fit_entries": [{"type": 2}]}})",
     "/boot_guard/fit_entries/0: a FIT entry needs \"address\" or \"structure\""},
    {"FitMatchOnAVersion0100Entry",
     R"({"boot_guard": {"fit_entries": [{"type": 2, "structure": "acm", "match": {"v1": 1}}]}})",
     "/boot_guard/fit_entries/0/match: only a startup ACM entry of version 0x0200"},
    {"FitSizeOnAMatchedEntry",
     R"({"boot_guard": {"fit_entries": [{"type": 2, "version": "0x200", "structure": "acm",
         "size": 16}]}})",
     "/boot_guard/fit_entries/0/size: a version-0x0200 startup ACM entry holds its processor "
     "match"},
    {"FitMatchFieldAbove8Bits",
     R"({"boot_guard": {"fit_entries": [{"type": 2, "version": "0x200", "structure": "acm",
         "match": {"m2": 256}}]}})",
     "/boot_guard/fit_entries/0/match/m2: value 256 out of range (0 to 255)"},
    {"FitMatchUnknownField",
     R"({"boot_guard": {"fit_entries": [{"type": 2, "version": "0x200", "structure": "acm",
         "match": {"m3": 1}}]}})",
     "/boot_guard/fit_entries/0/match/m3: unknown key"},
    {"FitSizeAbove24Bits",
     R"({"boot_guard": {"fit_entries": [{"type": 11, "address": 0, "size": "0x1000000"}]}})",
     "/boot_guard/fit_entries/0/size: value 16777216 out of range"},
    {"FitAddressNotANumber", R"({"boot_guard": {"fit_entries": [{"type": 11, "address": true}]}})",
     "/boot_guard/fit_entries/0/address: expected an integer (decimal or 0x hexadecimal), found a "
     "boolean"},
    {"AcmFitVersionBesideTheEntryList",
     R"({"boot_guard": {"acm": {"fit_entry_version": "0x200"}, "fit_entries": []}})",
     "/boot_guard/acm/fit_entry_version: applies to the default FIT only"},
    {"FitSignatureOfFourCharacters", R"({"boot_guard": {"fit_header": {"signature": "_FIT"}}})",
     "/boot_guard/fit_header/signature: a FIT signature has 8 characters, not 4"},
    {"FitCountAbove24Bits", R"({"boot_guard": {"fit_header": {"count": "0x1000000"}}})",
     "/boot_guard/fit_header/count: value 16777216 out of range"},
    {"FitEntriesWithoutBootGuard", R"({"boot_guard": {"present": false, "fit_entries": []}})",
     "/boot_guard: \"fit_entries\" given for a platform without Boot Guard"},
    {"UnknownKeyAlgorithm",
     R"({"boot_guard": {"key_manifest": {"signature": {"key_algorithm": "ecc"}}}})",
     "/boot_guard/key_manifest/signature/key_algorithm: expected \"rsa\" or an algorithm id (an "
     "integer, decimal or 0x hexadecimal), found \"ecc\""},
    {"KeyExponentAbove32Bits",
     R"({"boot_guard": {"boot_policy_manifest": {"signature": {"key_exponent": "0x100000000"}}}})",
     "/boot_guard/boot_policy_manifest/signature/key_exponent: value 4294967296 out of range"},
    {"SignatureValueOfAnotherSize",
     R"({"boot_guard": {"boot_policy_manifest": {"signature": {"signature_bits": 16,
         "signature_value": "000000"}}}})",
     "/boot_guard/boot_policy_manifest/signature/signature_value: 3 bytes, but signature_bits 16 "
     "makes the field 2 bytes"},
    {"PostIbbDigestSizeDisagrees",
     R"({"boot_guard": {"boot_policy_manifest": {"ibb": {"post_ibb_digest": "0011",
         "post_ibb_digest_size": 3}}}})",
     "/boot_guard/boot_policy_manifest/ibb/post_ibb_digest_size: PostIbbDigestSize 3 differs "
     "from the 2 bytes"},
    {"IbbDigestNeitherHexNorComputed",
     R"({"boot_guard": {"boot_policy_manifest": {"ibb": {"digests": [{"algorithm": "sha1",
         "digest": "compute"}]}}}})",
     "/boot_guard/boot_policy_manifest/ibb/digests/0/digest: expected hexadecimal bytes"},
    {"ComputedDigestCoveringItsManifest",
     R"({"boot_guard": {"boot_policy_manifest": {"ibb": {"segments": [{"base": "0xFFFD0000",
         "size": "0x10000"}], "digests": [{"algorithm": "sha256", "digest": "computed"}]}}}})",
     "/boot_guard/boot_policy_manifest/ibb/digests/0/digest: a computed digest cannot cover the "
     "Boot Policy Manifest that holds it (IBB segment 0 overlaps it)"},
    {"HashedSegmentOutsideTheFlash",
     R"({"boot_guard": {"boot_policy_manifest": {"ibb": {"segments": [{"base": "0xFF000000",
         "size": 16}], "digests": [{"algorithm": "sha256", "digest": "computed"}]}}}})",
     "/boot_guard/boot_policy_manifest/ibb/segments/0: a hashed IBB segment lies outside the "
     "262144-byte flash"},
    {"TxtElementOfTheWrongType", R"({"boot_guard": {"boot_policy_manifest": {"txt_element": 1}}})",
     "/boot_guard/boot_policy_manifest/txt_element: expected true, false or an object, found a "
     "number"},
    {"PlatformConfigElementUnknownKey",
     R"({"boot_guard": {"boot_policy_manifest": {"platform_config_element": {"bytes": "00"}}}})",
     "/boot_guard/boot_policy_manifest/platform_config_element/bytes: unknown key"},
    {"ManufacturerDataTwice",
     R"({"boot_guard": {"boot_policy_manifest": {"manufacturer_element": {"data": "00"},
         "manufacturer_data": "01"}}})",
     "/boot_guard/boot_policy_manifest/manufacturer_data: the manufacturer data is given twice"},
    {"UnknownCryptoMember", R"({"crypto": {"null_members": ["sha256.hash"]}})",
     "/crypto/null_members/0: expected a member position (decimal number or 0x hexadecimal), "
     "\"version\" or a name like \"sha256.start\", found \"sha256.hash\""},
    {"UnknownEventType", R"({"measurements": [{"event_type": "EV_NOTHING"}]})",
     "/measurements/0/event_type: unknown event type"},
    {"HexStringOutOfRange", R"({"tokens": {"startup_policy": "0x100"}})",
     "/tokens/startup_policy: value 256 out of range (0 to 255)"},
    {"DecimalStringOutOfRange", R"({"measurements": [{"pcr": "24"}]})",
     "/measurements/0/pcr: value 24 out of range (0 to 23)"},
    {"StringBeyond64Bits", R"({"measurements": [{"flags": "0x10000000000000000"}]})",
     "/measurements/0/flags: value 0x10000000000000000 does not fit in 64 bits"},
    {"FractionalNumber", R"({"tokens": {"startup_policy": 1.5}})",
     "/tokens/startup_policy: expected an integer (decimal or 0x hexadecimal), found a fractional "
     "number"},
    {"NotAnIntegerString", R"({"tokens": {"startup_policy": "0xZZ"}})",
     "/tokens/startup_policy: expected an integer (decimal or 0x hexadecimal), found \"0xZZ\""},
    {"CryptoMemberAsDecimalString", R"({"crypto": {"null_members": ["12"]}})",
     "/crypto/null_members/0: expected a member position"},
    {"CryptoMemberAbove115", R"({"crypto": {"null_members": ["0x74"]}})",
     "/crypto/null_members/0: value 116 out of range (0 to 115)"},
    {"UnknownDeviceInstance", R"({"tokens": {"tpm_device_instance": "tpm30"}})",
     "/tokens/tpm_device_instance: expected \"tpm20\", \"tpm12\", \"none\", a GUID or null, found "
     "\"tpm30\""},
    {"DigestOfAnUnknownAlgorithm", R"({"measurements": [{"flags": 1, "digests": {"sha3": "00"}}]})",
     "/measurements/0/digests/sha3: unknown key"},
    {"Layout3KeyOnLayout4", R"({"firmware_descriptor": {"block_size": 384}})",
     "/firmware_descriptor/block_size: applies to layout 3 only"},
    {"ComponentsOnLayout3", R"({"firmware_descriptor": {"layout": 3, "components": []}})",
     "/firmware_descriptor/components: applies to layout 4 only"},
    {"VersionWithoutALayout", R"({"firmware_descriptor": {"layout": "none", "version": {}}})",
     "/firmware_descriptor/version: applies to layouts 3 and 4 only"},
    {"BytesOfABuiltDescriptor", R"({"firmware_descriptor": {"bytes": "00"}})",
     "/firmware_descriptor/bytes: applies to the \"raw\" layout only"},
    {"RawWithoutBytes", R"({"firmware_descriptor": {"layout": "raw"}})",
     "/firmware_descriptor/layout: a raw descriptor needs \"bytes\""},
    {"PointerOfThePointedDescriptor",
     R"({"descriptor_pointer_hob": {"descriptor": {"pointer": 0}}})",
     "/descriptor_pointer_hob/descriptor/pointer: unknown key"},
    {"EmptyFlashImageName", R"({"flash": {"image": ""}})",
     "/flash/image: expected a string of at least 1 character, found \"\""},
    {"BurstAfterZero", R"({"tpm": {"faults": {"burst_after": 0}}})",
     "/tpm/faults/burst_after: value 0 out of range (1 to 65535)"},
    {"AcmSmallerThanItsHeader", R"({"boot_guard": {"acm": {"size": 16}}})",
     "/boot_guard/acm/size: value 16 out of range (64 to 16777216)"},
    {"AcmFitEntryVersionBetween", R"({"boot_guard": {"acm": {"fit_entry_version": "0x180"}}})",
     "/boot_guard/acm/fit_entry_version: a startup ACM FIT entry is version 0x100 or 0x200"},
    {"IbbDigestWithoutAlgorithm",
     R"({"boot_guard": {"boot_policy_manifest": {"ibb": {"digests": [{"digest": "00"}]}}}})",
     "/boot_guard/boot_policy_manifest/ibb/digests/0: missing required key \"algorithm\""},
    {"CommandFaultWithoutEffect", R"({"tpm": {"faults": {"commands": [{"command": "any"}]}}})",
     "/tpm/faults/commands/0: missing required key \"effect\""},
    {"CommandFaultUnknownCommand",
     R"({"tpm": {"faults": {"commands": [{"command": "TPM2_Quote", "effect": "cut_short"}]}}})",
     "/tpm/faults/commands/0/command: "},
    {"CommandFaultOccurrenceZero",
     R"({"tpm": {"faults": {"commands": [{"occurrence": 0, "effect": "cut_short"}]}}})",
     "/tpm/faults/commands/0/occurrence: "},
    {"CommandFaultTagOfAnotherEffect",
     R"({"tpm": {"faults": {"commands": [{"effect": "cut_short", "tag": 1}]}}})",
     "/tpm/faults/commands/0/tag: applies to the wrong_tag effect only"},
    {"CommandFaultsWithoutADevice",
     R"({"tpm": {"interface": "absent", "faults": {"commands": []}}})",
     "/tpm/faults/commands: applies to the FIFO or CRB interface only"},
    {"BankTheTpmDoesNotImplement",
     R"({"tpm": {"algorithms": ["sha256"], "banks": ["sha256", "sha1"]}})",
     "/tpm/banks: bank 1 (sha1) is not among the TPM's \"algorithms\""},
    {"DigestListBesideDigests",
     R"({"measurements": [{"flags": 1, "digests": {}, "digest_list": []}]})",
     "/measurements/0/digest_list: give the digests either as \"digests\" or as \"digest_list\""},
    {"DigestListEntryWithoutDigest",
     R"({"measurements": [{"flags": 1, "digest_list": [{"algorithm": "sha1"}]}]})",
     "/measurements/0/digest_list/0: missing required key \"digest\""},
    {"MoreAcmsWithoutAddress", R"({"boot_guard": {"more_acms": [{"svn": 1}]}})",
     "/boot_guard/more_acms/0: missing required key \"address\""},
    {"MoreAcmsOverlappingTheAcm", R"({"boot_guard": {"more_acms": [{"address": "0xFFFC0100"}]}})",
     "/boot_guard: the Boot Guard structures do not fit"},
    {"SchemaKeyNotAString", R"({"$schema": 1})", "/$schema: expected a string, found a number"},
    {"MalformedJson", "{\"tpm\": {\"interface\": \"fifo\",}", "malformed JSON: "},
    {"EmptyFile", "", "malformed JSON: "},
    {"NumberTooLargeForADouble", R"({"tokens": {"active_hash_mask": 1e400}})",
     "malformed JSON: number overflow"},
    {"NegativeNumberTooLargeForADouble", R"({"tpm": {"banks": [-1e999]}})",
     "malformed JSON: number overflow"},
    // Values the schema bounds by what they describe, so that none exhausts memory or time.
    {"ZeroHobArena", R"({"foundation": {"hob_arena_bytes": 0, "pool_bytes": 0}})",
     "/foundation/hob_arena_bytes: value 0 out of range (64 to 67108864)"},
    {"BootsBeyond64", R"({"boots": )" + ArrayOf("{}", 65) + "}",
     "/boots: expected at most 64 elements, found 65"},
    {"MeasurementsBeyond1024", R"({"measurements": )" + ArrayOf("{}", 1025) + "}",
     "/measurements: expected at most 1024 elements, found 1025"},
    {"TooLongBeyond64KiB",
     R"({"tpm": {"faults": {"commands": [{"effect": "too_long", "length": 65537}]}}})",
     "/tpm/faults/commands/0/length: value 65537 out of range (0 to 65536)"},
    {"TooLongOf4GiB",
     R"({"tpm": {"faults": {"commands": [{"effect": "too_long", "length": 4294967295}]}}})",
     "/tpm/faults/commands/0/length: value 4294967295 out of range (0 to 65536)"},
    {"AcmLargerThanAnyFlash", R"({"boot_guard": {"acm": {"size": 16777217}}})",
     "/boot_guard/acm/size: value 16777217 out of range (64 to 16777216)"},
    {"MoreAcmOf4GiB",
     R"({"boot_guard": {"more_acms": [{"address": "0xFFF00000", "size": 4294967295}]}})",
     "/boot_guard/more_acms/0/size: value 4294967295 out of range (64 to 16777216)"},
    {"AcmLargerThanTheFlash", R"({"boot_guard": {"acm": {"size": "0x80000"}}})",
     "/boot_guard/acm/size: a startup ACM of 524288 bytes does not fit the 262144-byte flash"},
    {"MoreAcmLargerThanTheFlash",
     R"({"flash": {"size": "0x80000"}, "boot_guard": {"more_acms": [{"address": "0xFFF80000"},
         {"address": "0xFFF00000", "size": "0x100000"}]}})",
     "/boot_guard/more_acms/1/size: a startup ACM of 1048576 bytes does not fit the 524288-byte "
     "flash"},
    {"IbbSegmentsBeyond255",
     R"({"boot_guard": {"boot_policy_manifest": {"ibb": {"segments": )" +
         ArrayOf(R"({"flags": 1})", 256) + "}}}}",
     "/boot_guard/boot_policy_manifest/ibb/segments: expected at most 255 elements, found 256"},
    {"HashedIbbSegmentsBeyondTheLargestFlash",
     R"({"boot_guard": {"boot_policy_manifest": {"ibb": {"segments": )" +
         ArrayOf(R"({"base": "0xFF000000", "size": "0x800000"})", 3) + "}}}}",
     "/boot_guard/boot_policy_manifest/ibb/segments: the hashed segments come to 25165824 bytes, "
     "more than the largest flash (16777216 bytes) holds"},
    {"TxtElementBeyond16Bits",
     R"({"boot_guard": {"boot_policy_manifest": {"txt_element": {"body": ")" +
         Repeated("00", 0x10000) + R"("}}}})",
     "/boot_guard/boot_policy_manifest/txt_element: the element comes to 65552 bytes; its 16-bit "
     "field holds at most 65535"},
    {"ManufacturerDataBeyond16Bits",
     R"({"boot_guard": {"boot_policy_manifest": {"manufacturer_data": ")" +
         Repeated("00", 0x10000) + R"("}}})",
     "/boot_guard/boot_policy_manifest/manufacturer_data: the element comes to 65536 bytes"},
    {"BootPolicyManifestBeyondItsSignatureOffset",
     R"({"boot_guard": {"boot_policy_manifest": {"txt_element": {"body": ")" +
         Repeated("00", 40000) + R"("}, "platform_config_element": {"data": ")" +
         Repeated("00", 40000) + R"("}}}})",
     "/boot_guard/boot_policy_manifest: the manifest up to its signature block comes to "},
    {"KeyManifestHashBeyond16Bits",
     R"({"boot_guard": {"key_manifest": {"bpm_key_hash": ")" + Repeated("00", 0x10000) + R"("}}})",
     "/boot_guard/key_manifest: the manifest up to its signature block comes to "},
    {"RawDescriptorBeyondTheFlash",
     R"({"firmware_descriptor": {"layout": "raw", "bytes": ")" + Repeated("00", 0x3F001) + R"("}})",
     "/firmware_descriptor/bytes: a raw descriptor of 258049 bytes does not fit the 258048 bytes "
     "from its address to the end of the flash"},
    {"PointedRawDescriptorBeyondTheFlash",
     R"({"descriptor_pointer_hob": {"descriptor": {"layout": "raw", "bytes": ")" +
         Repeated("00", 0x38001) + R"("}}})",
     "/descriptor_pointer_hob/descriptor/bytes: a raw descriptor of 229377 bytes does not fit"},
    {"ComponentsBeyond32", R"({"firmware_descriptor": {"components": )" + ArrayOf("{}", 33) + "}}",
     "/firmware_descriptor/components: expected at most 32 elements, found 33"},
    // Long strings and deep documents are refused before any regular expression meets them.
    {"MalformedMegabyteOfHex",
     R"({"measurements": [{"event": {"hex": ")" + kMegabyteOfHex + R"(0g"}}]})",
     "/measurements/0/event/hex: expected hexadecimal bytes, found "
     "\"a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5\"... (2097154 characters)"},
    {"HexSpaceInsideAByte", R"({"measurements": [{"data": {"hex": "a5 a 5"}}]})",
     "/measurements/0/data/hex: expected hexadecimal bytes, found \"a5 a 5\""},
    {"HexOddDigit", R"({"measurements": [{"data": {"hex": "a5a"}}]})",
     "/measurements/0/data/hex: expected hexadecimal bytes, found \"a5a\""},
    {"MalformedLongIbbDigest",
     R"({"boot_guard": {"boot_policy_manifest": {"ibb": {"digests": [{"algorithm": "sha1",
         "digest": ")" +
         kMegabyteOfHex + R"(computed"}]}}}})",
     "/boot_guard/boot_policy_manifest/ibb/digests/0/digest: expected hexadecimal bytes or "
     "\"computed\", found \"a5a5"},
    {"MegabyteIntegerString",
     R"({"tokens": {"startup_policy": ")" + Repeated("1", kMegabyte) + R"("}})",
     "/tokens/startup_policy: a string of 1048576 characters, longer than the 20 this key takes"},
    {"IntegerStringOf21Characters", R"({"tokens": {"startup_policy": "000000000000000000001"}})",
     "/tokens/startup_policy: a string of 21 characters, longer than the 20 this key takes"},
    {"MegabyteEventTypeName",
     R"({"measurements": [{"event_type": "EV_)" + Repeated("A", kMegabyte) + R"("}]})",
     "/measurements/0/event_type: a string of 1048579 characters, longer than the 64 this key "
     "takes"},
    {"LongDeviceInstance",
     R"({"tokens": {"tpm_device_instance": ")" + Repeated("tpm20", 1000) + R"("}})",
     "/tokens/tpm_device_instance: a string of 5000 characters, longer than the 38 this key "
     "takes"},
    {"DeeplyNested", R"({"tpm": )" + Repeated("[", 100000) + Repeated("]", 100000) + "}",
     "/tpm" + Repeated("/0", 15) + ": values nested more than 16 levels deep"},
};

// Makes one test for each row, with names such as
// Kinds/BadScenarios.AreRefusedWithTheKeysPath/BadHex, so that a single row can be picked with
// --gtest_filter. A new case needs only its entry in the table.
INSTANTIATE_TEST_SUITE_P(Kinds, BadScenarios, testing::ValuesIn(kBadScenarios),
                         [](const testing::TestParamInfo<BadScenario>& info) {
                           // Without a name from the row, GoogleTest would number the tests by
                           // position, and a row put in the middle would rename all those after
                           // it.
                           return info.param.name;
                         });

// The refusal has to come from opening the file, before there is any JSON to point into, so the
// message holds the path and a reason but no key.
TEST(BadFiles, AMissingScenarioFileIsNamed) {
  mbsim::RunOptions options;
  // The parent directory is missing as well, so the open fails whatever rights the user running
  // the test has.
  options.scenario_path = "/nonexistent/scenario.json";
  const mbsim_test::RunOutput output = mbsim_test::Run(options);
  EXPECT_EQ(output.exit_code, mbsim::kExitBadInput);
  // A substring is enough here: the path directly followed by the reason shows that the message
  // names the file the user gave.
  EXPECT_THAT(output.err, HasSubstr("/nonexistent/scenario.json: cannot open the scenario file"));
}

// A directory exists, so a check for a missing file does not catch it, and on Linux it can even be
// opened for reading, with only the read failing. It needs its own message, or the user would be
// told about an unreadable or malformed scenario instead.
TEST(BadFiles, ADirectoryGivenAsScenarioIsRefused) {
  eventlog_test::ScratchDirectory directory;
  mbsim::RunOptions options;
  // An empty name gives the path of the scratch directory itself, which is sure to exist and to be
  // a directory.
  options.scenario_path = directory.Path("").string();
  const mbsim_test::RunOutput output = mbsim_test::Run(options);
  EXPECT_EQ(output.exit_code, mbsim::kExitBadInput);
  EXPECT_THAT(output.err, HasSubstr("a directory, not a scenario file"));
}

// One flash image, described by its size alone, with the scenario it is run under and a part of
// the message expected. The size is enough because these refusals are about a missing file or a
// wrong length, not about what the image holds.
struct BadImage {
  const char* name;
  size_t size; // 0: an empty file; SIZE_MAX: no file
  // "{}" leaves everything at its defaults, so the image alone is at fault; the one row that sets
  // a flash size does so to make the image and the scenario disagree.
  const char* scenario;
  // Looked for anywhere in the error text, unlike the messages of BadScenario, which have to stand
  // at its start. A row therefore begins at the file's name or at the key's pointer and leaves out
  // the directory, which differs from run to run.
  const char* message;
};

// Holds no state; the plain TEST further down uses the same suite name, which does not clash
// because the tests made from the table run under the prefix "Kinds/".
class BadFlashImages : public testing::TestWithParam<BadImage> {};

// Gives the run an image and a scenario together, since either can be the one the message names:
// the file when the image is bad in itself, the key /flash/size when the two do not fit each
// other.
TEST_P(BadFlashImages, AreRefusedWithTheReason) {
  eventlog_test::ScratchDirectory directory;
  mbsim::RunOptions options;
  // Set for each row, also when no file is written below: a path that leads nowhere is what the
  // row "Missing" is about.
  options.flash_path = directory.Path("flash.bin").string();
  // SIZE_MAX means that the file is left out altogether, which is not the same as size 0: that one
  // writes a file without any bytes and expects a different message.
  if (GetParam().size != SIZE_MAX) {
    // 0xFF is what erased flash reads as. The value plays no part in these refusals, which depend
    // on the number of bytes.
    directory.Write("flash.bin", eventlog::Bytes(GetParam().size, 0xFF));
  }
  // The options carry the image's path, while the scenario's text goes in separately and is stored
  // in the same scratch directory.
  const mbsim_test::RunOutput output = mbsim_test::RunText(directory, GetParam().scenario, options);
  EXPECT_EQ(output.exit_code, mbsim::kExitBadInput);
  EXPECT_THAT(output.err, HasSubstr(GetParam().message));
}

// The sizes sit at the edges. (16 << 20) + 1 = 16777217 is one byte more than the largest flash of
// 16 MiB. In the last row 0x80000 = 524288 bytes are a fine image by themselves, but the scenario
// allows 0x40000 = 262144, so that refusal names the scenario's key and not the file.
const BadImage kBadImages[] = {
    {"Missing", SIZE_MAX, "{}", "flash.bin: no such flash image"},
    {"Empty", 0, "{}", "flash.bin: the flash image is empty"},
    {"Above16MiB", (16u << 20) + 1, "{}", "flash.bin: the flash image is 16777217 bytes"},
    {"LargerThanTheScenariosFlash", 0x80000, R"({"flash": {"size": "0x40000"}})",
     "/flash/size: the flash image of 524288 bytes does not fit the flash of 262144 bytes"},
};

// One test for each image, named after its row like the scenarios above, for example
// Kinds/BadFlashImages.AreRefusedWithTheReason/Empty.
INSTANTIATE_TEST_SUITE_P(Kinds, BadFlashImages, testing::ValuesIn(kBadImages),
                         [](const testing::TestParamInfo<BadImage>& info) {
                           return info.param.name;
                         });

// The counterpart to the table: this image has an acceptable size and is not refused as input. It
// is erased throughout and so holds no Boot Guard structures, and the run ends in the simulated
// boot instead. The test keeps those two outcomes apart, as a script that looks at the exit code
// has to.
TEST(BadFlashImages, WithoutBootGuardStructuresTheStartupAcmHaltsTheBoot) {
  eventlog_test::ScratchDirectory directory;
  mbsim::RunOptions options;
  // 0x40000 = 262144 bytes, the smallest flash size a scenario may ask for, so the size gives no
  // reason to refuse the image. Write returns the path of the new file, which goes straight into
  // the options.
  options.flash_path = directory.Write("erased.bin", eventlog::Bytes(0x40000, 0xFF)).string();
  const mbsim::RunOptions run = options;
  // No scenario is given, only the image, so whatever happens follows from the defaults and the
  // erased bytes.
  const mbsim_test::RunOutput output = mbsim_test::Run(run);
  // Not kExitBadInput: the files were accepted, and it is the platform in the simulation that
  // stopped.
  EXPECT_EQ(output.exit_code, mbsim::kExitHalted);
  // The reason goes to the error output, so that a halt inside the simulation is not mistaken for
  // a failure of the tool.
  EXPECT_THAT(output.err, HasSubstr("the processor's startup ACM halted the boot"));
}

// An output path can be bad as well. With no scenario and no image set, the report's path is the
// only thing left to fail, and a run that cannot deliver the report must not end as a success.
TEST(BadFiles, AnUnwritableReportIsNamed) {
  mbsim::RunOptions options;
  // The directory does not exist, so the report file cannot be created there.
  options.json_path = "/nonexistent/report.json";
  const mbsim_test::RunOutput output = mbsim_test::Run(options);
  // Shares the exit code of bad scenarios and images, because the path was the user's input too;
  // the message tells them apart.
  EXPECT_EQ(output.exit_code, mbsim::kExitBadInput);
  EXPECT_THAT(output.err, HasSubstr("/nonexistent/report.json: cannot write the JSON report"));
}

// Goes through the real program, where the other tests here call the run functions directly. This
// covers what those cannot see: that main reads the path from its command line, prints the refusal
// and turns it into the exit status of the process.
TEST(BadFiles, TheExecutableExitsNonZeroOnABadScenario) {
  eventlog_test::ScratchDirectory directory;
  // Well-formed JSON with one bad value, so the refusal comes from checking the scenario and has a
  // pointer to report: element 0 of /tpm/banks.
  const std::string text = R"({"tpm": {"banks": ["sha3"]}})";
  // Write takes bytes, so the text is handed over as a range of characters. The name bad.json
  // shows up again in the message expected below.
  const auto path = directory.Write("bad.json", {text.begin(), text.end()});
  const eventlog_test::ProcessResult result =
      eventlog_test::RunProcess(std::string(MBSIM_BINARY) + " " + path.string());
  // The plain number 1 rather than kExitBadInput, since this is the status a shell or a build
  // script gets to see. If it differs, the program's output is printed to show why.
  EXPECT_EQ(result.exit_code, 1) << result.output;
  // Starts at the file's name, because the directory in front of it changes with each run.
  EXPECT_THAT(result.output, HasSubstr("bad.json: /tpm/banks/0: unknown value \"sha3\""));
}

} // namespace
