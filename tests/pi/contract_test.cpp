// The module and the platform side state the PI and TCG values they share independently: the
// module in its own headers, the platform in pi/. Each value held by both must agree, so that a
// wrong GUID, token number or offset in either fails here with the two values side by side
// instead of agreeing with itself through the simulator.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "peim/base/efi_types.h"
#include "peim/core/firmware_descriptor.h"
#include "peim/core/startup_sequence.h"
#include "peim/hash/crypto_services.h"
#include "peim/hash/hash_registry.h"
#include "peim/measurement/measurement.h"
#include "peim/platform/config_tokens.h"
#include "peim/platform/hob.h"
#include "peim/platform/pei_access.h"
#include "peim/platform/pei_services.h"
#include "peim/tpm/commands/digest_list.h"
#include "peim/tpm/commands/pcr_banks.h"
#include "peim/tpm/transport/tpm_transport.h"
#include "pi/base.h"
#include "pi/config_tokens.h"
#include "pi/crypto_services.h"
#include "pi/digest_list.h"
#include "pi/event_log_records.h"
#include "pi/firmware_descriptor.h"
#include "pi/guids.h"
#include "pi/hash_registry.h"
#include "pi/hob.h"
#include "pi/measurement_ppi.h"
#include "pi/pcd_ppis.h"
#include "pi/pei_services.h"
#include "pi/status_code.h"
#include "pi/tcg_event.h"
#include "pi/tcg_event_data.h"
#include "pi/tpm_algorithms.h"

namespace {

// Takes an untyped pointer because the module and the platform each have their own GUID type;
// going through text lets one EXPECT_EQ compare them and print both readably. The pointer must
// lead to at least 16 readable bytes.
std::string GuidText(const void* guid) {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
  const auto* bytes = static_cast<const uint8_t*>(guid);
  // Copying avoids any alignment or aliasing demand on the source. The first three fields are read
  // in the host's byte order, so on a little-endian host the bytes 78 56 34 12 print as 12345678.
  // Both sides of a comparison go through the same conversion, so the order cannot make equal
  // GUIDs differ.
  std::memcpy(&data1, bytes, 4);
  std::memcpy(&data2, bytes + 4, 2);
  std::memcpy(&data3, bytes + 6, 2);
  std::memcpy(data4, bytes + 8, 8);
  // The text is 32 hex digits and 4 dashes, 36 characters, and the terminator makes 37, so 40
  // bytes hold it without truncation.
  char text[40];
  // Zero-padded fields keep the width fixed and make the text unique to the 16 bytes: two GUIDs
  // give the same string only if all their bytes are equal.
  std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", data1,
                data2, data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6],
                data4[7]);
  return text;
}

// One GUID as each side states it. Each value keeps its own side's type, and the name serves only
// to identify the row when a comparison fails.
struct GuidPair {
  const char* name;
  EFI_GUID module;
  pi::Guid platform;
};

// Rows are paired by hand, since the two sides do not always use the same name:
// EndOfPeiPhasePpiGuid stands against EFI_PEI_END_OF_PEI_PHASE_PPI. A GUID is compared only if it
// has a row here, so one that both sides come to share needs a new row. The last platform value
// lies outside pi::guids.
const GuidPair kGuids[] = {
    {"MeasurementPpi", MeasurementPpiGuid, pi::guids::MeasurementPpi},
    {"TpmStartedPpi", TpmStartedPpiGuid, pi::guids::TpmStartedPpi},
    {"TpmInitCompletePpi", TpmInitCompletePpiGuid, pi::guids::TpmInitCompletePpi},
    {"EFI_PEI_END_OF_PEI_PHASE_PPI", EndOfPeiPhasePpiGuid, pi::guids::EFI_PEI_END_OF_PEI_PHASE_PPI},
    {"EFI_PEI_PCD_PPI", PeiPcdPpiGuid, pi::guids::EFI_PEI_PCD_PPI},
    {"TokenPcdPpi", TokenPcdPpiGuid, pi::guids::TokenPcdPpi},
    {"CryptoServicesPpi", CryptoServicesPpiGuid, pi::guids::CryptoServicesPpi},
    {"EventLogSha1Hob", EventLogSha1HobGuid, pi::guids::EventLogSha1Hob},
    {"EventLogAgileHob", EventLogAgileHobGuid, pi::guids::EventLogAgileHob},
    {"TpmFailureHob", TpmFailureHobGuid, pi::guids::TpmFailureHob},
    {"HashRegistryHob", HashRegistryHobGuid, pi::guids::HashRegistryHob},
    {"FirmwareDescriptorHob", FirmwareDescriptorHobGuid, pi::guids::FirmwareDescriptorHob},
    {"DescriptorPointerHob", DescriptorPointerHobGuid, pi::guids::DescriptorPointerHob},
    {"ModuleIdGuid", ModuleIdGuid, pi::guids::ModuleIdGuid},
    {"SecurityTokenSpaceGuid", SecurityTokenSpaceGuid, pi::guids::SecurityTokenSpaceGuid},
    {"TpmInstanceNone", TpmInstanceNoneGuid, pi::guids::TpmInstanceNone},
    {"TpmInstanceTpm12", TpmInstanceTpm12Guid, pi::guids::TpmInstanceTpm12},
    {"EFI_HASH_ALGORITHM_SHA1_GUID", EFI_HASH_ALGORITHM_SHA1_GUID,
     pi::guids::EFI_HASH_ALGORITHM_SHA1_GUID},
    {"EFI_HASH_ALGORITHM_SHA256_GUID", EFI_HASH_ALGORITHM_SHA256_GUID,
     pi::guids::EFI_HASH_ALGORITHM_SHA256_GUID},
    {"EFI_HASH_ALGORITHM_SHA384_GUID", EFI_HASH_ALGORITHM_SHA384_GUID,
     pi::guids::EFI_HASH_ALGORITHM_SHA384_GUID},
    {"EFI_HASH_ALGORITHM_SHA512_GUID", EFI_HASH_ALGORITHM_SHA512_GUID,
     pi::guids::EFI_HASH_ALGORITHM_SHA512_GUID},
    {"HashAlgSm3Guid", HashAlgSm3Guid, pi::guids::HashAlgSm3Guid},
    {"ScrtmComponentName", ScrtmComponentName, pi::guids::ScrtmComponentName},
    {"BlobComponentName", BlobComponentName, pi::guids::BlobComponentName},
    {"shared hash-registry owner", kSharedRegistryOwner, pi::SharedHashRegistryOwner},
};

// The expectation is non-fatal, so a single run reports every row that disagrees, not just the
// first.
TEST(Contract, EveryGuidAgrees) {
  for (const GuidPair& pair : kGuids) {
    EXPECT_EQ(GuidText(&pair.module), GuidText(&pair.platform)) << pair.name;
  }
}

// One number as each side states it. Widening both to 64 bits lets offsets, sizes, flags,
// addresses and status codes share one row type and one comparison. Only the numeric value is
// compared: a 16-bit 5 on one side and a 32-bit 5 on the other agree.
struct ValuePair {
  const char* name;
  uint64_t module;
  uint64_t platform;
};

// Only the token numbers are paired, through the Number member of each platform token; the
// settings stored under them play no part here. A number that differed would make the module ask
// the platform for another setting than the one it means.
const ValuePair kTokens[] = {
    {"RegisteredHashBitmap", kTokenRegisteredHashBitmap, pi::tokens::RegisteredHashBitmap.Number},
    {"ActiveHashMask", kTokenActiveHashMask, pi::tokens::ActiveHashMask.Number},
    {"StartupPolicy", kTokenStartupPolicy, pi::tokens::StartupPolicy.Number},
    {"ScrtmPolicy", kTokenScrtmPolicy, pi::tokens::ScrtmPolicy.Number},
    {"SelfTestPolicy", kTokenSelfTestPolicy, pi::tokens::SelfTestPolicy.Number},
    {"TpmDeviceInstance", kTokenTpmDeviceInstance, pi::tokens::TpmDeviceInstance.Number},
    {"TpmInterfaceType", kTokenTpmInterfaceType, pi::tokens::TpmInterfaceType.Number},
    {"CrbSkipIdle", kTokenCrbSkipIdle, pi::tokens::CrbSkipIdle.Number},
};

// The values of TpmInterfaceType: the module writes the one it detects, the platform and the
// whole-boot tests read it back.
const ValuePair kInterfaceTypes[] = {
    {"TIS", InterfaceTypeTis, pi::tokens::TpmInterfaceTis},
    {"FIFO", InterfaceTypeFifo, pi::tokens::TpmInterfaceFifo},
    {"CRB", InterfaceTypeCrb, pi::tokens::TpmInterfaceCrb},
    {"none", InterfaceTypeNone, pi::tokens::TpmInterfaceNone},
    {"not detected", InterfaceTypeUndetected, pi::tokens::TpmInterfaceNotDetected},
};

// Offsets of the members the module calls in the tables the platform provides.
const ValuePair kTableLayouts[] = {
    {"EFI_PEI_SERVICES.InstallPpi", offsetof(EFI_PEI_SERVICES, InstallPpi),
     offsetof(pi::EFI_PEI_SERVICES, InstallPpi)},
    {"EFI_PEI_SERVICES.LocatePpi", offsetof(EFI_PEI_SERVICES, LocatePpi),
     offsetof(pi::EFI_PEI_SERVICES, LocatePpi)},
    {"EFI_PEI_SERVICES.NotifyPpi", offsetof(EFI_PEI_SERVICES, NotifyPpi),
     offsetof(pi::EFI_PEI_SERVICES, NotifyPpi)},
    {"EFI_PEI_SERVICES.GetBootMode", offsetof(EFI_PEI_SERVICES, GetBootMode),
     offsetof(pi::EFI_PEI_SERVICES, GetBootMode)},
    {"EFI_PEI_SERVICES.GetHobList", offsetof(EFI_PEI_SERVICES, GetHobList),
     offsetof(pi::EFI_PEI_SERVICES, GetHobList)},
    {"EFI_PEI_SERVICES.CreateHob", offsetof(EFI_PEI_SERVICES, CreateHob),
     offsetof(pi::EFI_PEI_SERVICES, CreateHob)},
    {"EFI_PEI_SERVICES.AllocatePool", offsetof(EFI_PEI_SERVICES, AllocatePool),
     offsetof(pi::EFI_PEI_SERVICES, AllocatePool)},
    {"EFI_PEI_SERVICES.ReportStatusCode", offsetof(EFI_PEI_SERVICES, ReportStatusCode),
     offsetof(pi::EFI_PEI_SERVICES, ReportStatusCode)},
    {"EFI_PEI_SERVICES.RegisterForShadow", offsetof(EFI_PEI_SERVICES, RegisterForShadow),
     offsetof(pi::EFI_PEI_SERVICES, RegisterForShadow)},
    {"EFI_PEI_SERVICES.ResetSystem2", offsetof(EFI_PEI_SERVICES, ResetSystem2),
     offsetof(pi::EFI_PEI_SERVICES, ResetSystem2)},
    {"EFI_PEI_PPI_DESCRIPTOR size", sizeof(EFI_PEI_PPI_DESCRIPTOR),
     sizeof(pi::EFI_PEI_PPI_DESCRIPTOR)},
    {"EFI_PEI_PPI_DESCRIPTOR.Guid", offsetof(EFI_PEI_PPI_DESCRIPTOR, Guid),
     offsetof(pi::EFI_PEI_PPI_DESCRIPTOR, Guid)},
    {"EFI_PEI_PPI_DESCRIPTOR.Ppi", offsetof(EFI_PEI_PPI_DESCRIPTOR, Ppi),
     offsetof(pi::EFI_PEI_PPI_DESCRIPTOR, Ppi)},
    {"EFI_PEI_NOTIFY_DESCRIPTOR size", sizeof(EFI_PEI_NOTIFY_DESCRIPTOR),
     sizeof(pi::EFI_PEI_NOTIFY_DESCRIPTOR)},
    {"EFI_PEI_NOTIFY_DESCRIPTOR.Guid", offsetof(EFI_PEI_NOTIFY_DESCRIPTOR, Guid),
     offsetof(pi::EFI_PEI_NOTIFY_DESCRIPTOR, Guid)},
    {"EFI_PEI_NOTIFY_DESCRIPTOR.Notify", offsetof(EFI_PEI_NOTIFY_DESCRIPTOR, Notify),
     offsetof(pi::EFI_PEI_NOTIFY_DESCRIPTOR, Notify)},
    {"EFI_PEI_PCD_PPI.Get8", offsetof(EFI_PEI_PCD_PPI, Get8), offsetof(pi::EFI_PEI_PCD_PPI, Get8)},
    {"EFI_PEI_PCD_PPI.GetPtr", offsetof(EFI_PEI_PCD_PPI, GetPtr),
     offsetof(pi::EFI_PEI_PCD_PPI, GetPtr)},
    {"EFI_PEI_PCD_PPI.Set8", offsetof(EFI_PEI_PCD_PPI, Set8), offsetof(pi::EFI_PEI_PCD_PPI, Set8)},
    {"TokenPcdPpi.TokenGet8", offsetof(TOKEN_PCD_PPI, Get8), offsetof(pi::TokenPcdPpi, TokenGet8)},
    {"TokenPcdPpi.TokenGet32", offsetof(TOKEN_PCD_PPI, Get32),
     offsetof(pi::TokenPcdPpi, TokenGet32)},
    {"TokenPcdPpi.TokenSet8", offsetof(TOKEN_PCD_PPI, Set8), offsetof(pi::TokenPcdPpi, TokenSet8)},
    {"TokenPcdPpi.TokenSet32", offsetof(TOKEN_PCD_PPI, Set32),
     offsetof(pi::TokenPcdPpi, TokenSet32)},
    {"CryptoServicesPpi.Version", offsetof(CryptoServicesPpi, Version),
     offsetof(pi::CryptoServicesPpi, Version)},
    {"CryptoServicesPpi minimum Version", kMinCryptoServicesVersion,
     pi::MinimumCryptoServicesVersion},
    {"MeasurementPpi.HashLogExtendEvent", offsetof(MEASUREMENT_PPI, HashLogExtendEvent),
     offsetof(pi::MeasurementPpi, HashLogExtendEvent)},
    {"DIGESTS_GIVEN_EXTEND", DIGESTS_GIVEN_EXTEND, pi::DIGESTS_GIVEN_EXTEND},
    {"DIGESTS_GIVEN_LOG_ONLY", DIGESTS_GIVEN_LOG_ONLY, pi::DIGESTS_GIVEN_LOG_ONLY},
};

// Layouts of the records that cross between the module and the platform in HOBs and memory.
const ValuePair kRecordLayouts[] = {
    {"EFI_HOB_TYPE_GUID_EXTENSION", EFI_HOB_TYPE_GUID_EXTENSION, pi::EFI_HOB_TYPE_GUID_EXTENSION},
    {"EFI_HOB_TYPE_END_OF_HOB_LIST", EFI_HOB_TYPE_END_OF_HOB_LIST,
     pi::EFI_HOB_TYPE_END_OF_HOB_LIST},
    {"EFI_HOB_GENERIC_HEADER.HobLength", offsetof(EFI_HOB_GENERIC_HEADER, HobLength),
     offsetof(pi::EFI_HOB_GENERIC_HEADER, HobLength)},
    {"EFI_HOB_GUID_TYPE.Name", offsetof(EFI_HOB_GUID_TYPE, Name),
     offsetof(pi::EFI_HOB_GUID_TYPE, Name)},
    {"EFI_HOB_GUID_TYPE size", sizeof(EFI_HOB_GUID_TYPE), sizeof(pi::EFI_HOB_GUID_TYPE)},
    {"GUID HOB data limit", kMaxGuidHobDataLength, pi::MaxGuidHobDataLength},
    {"TCG_PCR_EVENT_HDR size", sizeof(TCG_PCR_EVENT_HDR), sizeof(pi::TCG_PCR_EVENT_HDR)},
    {"TCG_PCR_EVENT_HDR.EventType", offsetof(TCG_PCR_EVENT_HDR, EventType),
     offsetof(pi::TCG_PCR_EVENT_HDR, EventType)},
    {"TCG_PCR_EVENT_HDR.Digest", offsetof(TCG_PCR_EVENT_HDR, Digest),
     offsetof(pi::TCG_PCR_EVENT_HDR, Digest)},
    {"TCG_PCR_EVENT_HDR.EventSize", offsetof(TCG_PCR_EVENT_HDR, EventSize),
     offsetof(pi::TCG_PCR_EVENT_HDR, EventSize)},
    {"SHA-1 record event offset", sizeof(TCG_PCR_EVENT_HDR), pi::sha1_record::EventOffset},
    {"TPML_DIGEST_VALUES size", sizeof(TPML_DIGEST_VALUES), sizeof(pi::TPML_DIGEST_VALUES)},
    {"TPML_DIGEST_VALUES capacity", kDigestListCapacity, pi::digest_list::Capacity},
    {"TPML_DIGEST_VALUES first entry", offsetof(TPML_DIGEST_VALUES, digests),
     pi::digest_list::EntriesOffset},
    {"TPMT_HA size", sizeof(TPMT_HA), pi::digest_list::EntrySize},
    {"largest digest", kMaxDigestSize, pi::MaxDigestSize},
    {"HashInstanceDescriptor size", sizeof(HashInstanceDescriptor),
     sizeof(pi::HashInstanceDescriptor)},
    {"HashInstanceDescriptor.Final", offsetof(HashInstanceDescriptor, Final),
     offsetof(pi::HashInstanceDescriptor, Final)},
    {"HashRegistryRecord capacity", kMaxHashInstances, pi::HashRegistryCapacity},
    {"HashRegistryRecord.InstanceCount", offsetof(HashRegistryRecord, InstanceCount),
     offsetof(pi::HashRegistryRecord, InstanceCount)},
    {"HashRegistryRecord.Instances", offsetof(HashRegistryRecord, Instances),
     offsetof(pi::HashRegistryRecord, Instances)},
    {"HashRegistryRecord.RegisteredMask", offsetof(HashRegistryRecord, RegisteredMask),
     offsetof(pi::HashRegistryRecord, RegisteredMask)},
    {"HashRegistryRecord size", sizeof(HashRegistryRecord), sizeof(pi::HashRegistryRecord)},
    {"UEFI_PLATFORM_FIRMWARE_BLOB size", sizeof(UEFI_PLATFORM_FIRMWARE_BLOB),
     sizeof(pi::UEFI_PLATFORM_FIRMWARE_BLOB)},
};

// Both sides give these layouts as separate named constants, so a field is compared only through
// its own row. Offsets and sizes have similar labels: "component block" is where the block starts
// and "component block size" is its length, while "layout 3 block size field" is the offset of a
// field and "layout 3 block size" is a length. The component rows without a layout number are
// matched with the platform's v4 constants.
const ValuePair kFirmwareDescriptor[] = {
    {"descriptor pointer", kFirmwareDescriptorPointerAddress,
     pi::firmware_descriptor::PointerAddress},
    {"LayoutVersion offset", kDescriptorLayoutVersionOffset,
     pi::firmware_descriptor::LayoutVersionOffset},
    {"layout 4", kDescriptorLayout4, pi::firmware_descriptor::v4::LayoutVersion},
    {"layout 4 copy size", kLayout4CopySize, pi::firmware_descriptor::v4::CopySize},
    {"layout 4 components", kLayout4ComponentsOffset,
     pi::firmware_descriptor::v4::ComponentsOffset},
    {"layout 4 component count", kComponentCount, pi::firmware_descriptor::v4::ComponentCount},
    {"layout 4 component size", kComponentEntrySize,
     pi::firmware_descriptor::v4::ComponentEntrySize},
    {"component base", kComponentBaseOffset, pi::firmware_descriptor::v4::ComponentBaseOffset},
    {"component length", kComponentLengthOffset,
     pi::firmware_descriptor::v4::ComponentLengthOffset},
    {"component block", kComponentBlockOffset, pi::firmware_descriptor::v4::ComponentBlockOffset},
    {"component block size", kComponentBlockSize, pi::firmware_descriptor::v4::ComponentBlockSize},
    {"component name", kComponentNameOffset, pi::firmware_descriptor::v4::ComponentNameOffset},
    {"layout 4 version part 1", kLayout4VersionPart1Offset,
     pi::firmware_descriptor::v4::VersionPart1Offset},
    {"layout 4 version part 2", kLayout4VersionPart2Offset,
     pi::firmware_descriptor::v4::VersionPart2Offset},
    {"version part 1 size", kVersionPart1Size, pi::firmware_descriptor::v4::VersionPart1Size},
    {"version part 2 size", kVersionPart2Size, pi::firmware_descriptor::v4::VersionPart2Size},
    {"layout 3", kDescriptorLayout3, pi::firmware_descriptor::v3::LayoutVersion},
    {"layout 3 copy size", kLayout3CopySize, pi::firmware_descriptor::v3::CopySize},
    {"layout 3 block size field", kLayout3BlockSizeOffset,
     pi::firmware_descriptor::v3::BlockSizeOffset},
    {"layout 3 blob base", kLayout3BlobBaseOffset, pi::firmware_descriptor::v3::BlobBaseOffset},
    {"layout 3 blob length", kLayout3BlobLengthOffset,
     pi::firmware_descriptor::v3::BlobLengthOffset},
    {"layout 3 second base", kLayout3SecondBaseOffset,
     pi::firmware_descriptor::v3::SecondBaseOffset},
    {"layout 3 second length", kLayout3SecondLengthOffset,
     pi::firmware_descriptor::v3::SecondLengthOffset},
    {"layout 3 block", kLayout3BlockOffset, pi::firmware_descriptor::v3::BlockOffset},
    {"layout 3 block size", kLayout3BlockSize, pi::firmware_descriptor::v3::RequiredBlockSize},
    {"layout 3 check word", kLayout3CheckWordOffset, pi::firmware_descriptor::v3::CheckWordOffset},
    {"layout 3 version part 1", kLayout3VersionPart1Offset,
     pi::firmware_descriptor::v3::VersionPart1Offset},
    {"layout 3 version part 2", kLayout3VersionPart2Offset,
     pi::firmware_descriptor::v3::VersionPart2Offset},
};

// The unqualified name is the module's value and the pi:: name is the platform's. This works only
// while these names are real constants or enumerators: a macro called EFI_SUCCESS would also be
// expanded inside pi::EFI_SUCCESS and break the pairing. The rows mix status codes, boot modes,
// descriptor flags, event types, algorithm identifiers and bank bits, because the comparison needs
// nothing but two numbers and a label.
const ValuePair kCodes[] = {
    {"EFI_SUCCESS", EFI_SUCCESS, pi::EFI_SUCCESS},
    {"EFI_INVALID_PARAMETER", EFI_INVALID_PARAMETER, pi::EFI_INVALID_PARAMETER},
    {"EFI_UNSUPPORTED", EFI_UNSUPPORTED, pi::EFI_UNSUPPORTED},
    {"EFI_BUFFER_TOO_SMALL", EFI_BUFFER_TOO_SMALL, pi::EFI_BUFFER_TOO_SMALL},
    {"EFI_DEVICE_ERROR", EFI_DEVICE_ERROR, pi::EFI_DEVICE_ERROR},
    {"EFI_OUT_OF_RESOURCES", EFI_OUT_OF_RESOURCES, pi::EFI_OUT_OF_RESOURCES},
    {"EFI_NOT_FOUND", EFI_NOT_FOUND, pi::EFI_NOT_FOUND},
    {"EFI_TIMEOUT", EFI_TIMEOUT, pi::EFI_TIMEOUT},
    {"EFI_NOT_STARTED", EFI_NOT_STARTED, pi::EFI_NOT_STARTED},
    {"EFI_ALREADY_STARTED", EFI_ALREADY_STARTED, pi::EFI_ALREADY_STARTED},
    {"BOOT_WITH_FULL_CONFIGURATION", BOOT_WITH_FULL_CONFIGURATION,
     pi::BOOT_WITH_FULL_CONFIGURATION},
    {"BOOT_ON_S3_RESUME", BOOT_ON_S3_RESUME, pi::BOOT_ON_S3_RESUME},
    {"EFI_PEI_PPI_DESCRIPTOR_PPI", EFI_PEI_PPI_DESCRIPTOR_PPI, pi::EFI_PEI_PPI_DESCRIPTOR_PPI},
    {"EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK", EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK,
     pi::EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK},
    {"EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST", EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
     pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST},
    {"EfiResetCold", EfiResetCold, pi::EfiResetCold},
    {"TPM failure status-code type", kTpmErrorCodeType, pi::TpmFailureCodeType},
    {"TPM failure status-code value", kTpmErrorCodeValue, pi::TpmFailureCodeValue},
    {"EV_POST_CODE", EV_POST_CODE, pi::EV_POST_CODE},
    {"EV_NO_ACTION", EV_NO_ACTION, pi::EV_NO_ACTION},
    {"EV_SEPARATOR", EV_SEPARATOR, pi::EV_SEPARATOR},
    {"EV_S_CRTM_VERSION", EV_S_CRTM_VERSION, pi::EV_S_CRTM_VERSION},
    {"EV_EFI_PLATFORM_FIRMWARE_BLOB", EV_EFI_PLATFORM_FIRMWARE_BLOB,
     pi::EV_EFI_PLATFORM_FIRMWARE_BLOB},
    {"TPM_ALG_SHA1", TPM_ALG_SHA1, pi::TPM_ALG_SHA1},
    {"TPM_ALG_SHA256", TPM_ALG_SHA256, pi::TPM_ALG_SHA256},
    {"TPM_ALG_SHA384", TPM_ALG_SHA384, pi::TPM_ALG_SHA384},
    {"TPM_ALG_SHA512", TPM_ALG_SHA512, pi::TPM_ALG_SHA512},
    {"TPM_ALG_SM3_256", TPM_ALG_SM3_256, pi::TPM_ALG_SM3_256},
    {"SHA-1 bank", kBankSha1, pi::BankSha1},
    {"SHA-256 bank", kBankSha256, pi::BankSha256},
    {"SHA-384 bank", kBankSha384, pi::BankSha384},
    {"SHA-512 bank", kBankSha512, pi::BankSha512},
    {"SM3_256 bank", kBankSm3, pi::BankSm3_256},
};

// Shared body of the table tests below. The count is a separate argument because the array arrives
// as a plain pointer; a count of zero would pass without comparing anything.
void ExpectAgreement(const char* group, const ValuePair* pairs, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // A failure is reported at this line whichever test called, so the group and row name in the
    // message are what lead back to the table. Numbers print in decimal: an algorithm identifier
    // of 0x000B appears as 11. The loop goes on after a mismatch, so all differing rows of a table
    // show up together.
    EXPECT_EQ(pairs[i].module, pairs[i].platform)
        << group << " " << pairs[i].name << ": module " << pairs[i].module << ", platform "
        << pairs[i].platform;
  }
}

// std::size reads the row count from the array type, so a row added to the table is covered
// without a change here. The same holds for the tests that follow.
TEST(Contract, EveryTokenNumberAgrees) {
  ExpectAgreement("token", kTokens, std::size(kTokens));
}

// These are values stored under the TpmInterfaceType token, whose number is checked separately
// above; the module and platform understand each other only if both agree.
TEST(Contract, EveryInterfaceTypeAgrees) {
  ExpectAgreement("interface type", kInterfaceTypes, std::size(kInterfaceTypes));
}

// The table behind this test holds more than offsets: descriptor sizes, the minimum crypto
// services version and two DIGESTS_GIVEN flags are compared too. For the function tables an equal
// offset means that a call through the module's declaration picks the same slot that the platform
// filled; parameter lists are not compared.
TEST(Contract, EveryTableMemberSitsAtTheSameOffset) {
  ExpectAgreement("table", kTableLayouts, std::size(kTableLayouts));
}

// Sizes are compared as well as offsets, because a member added behind the last listed field would
// leave the listed offsets alone and show only in the size. Capacities matter in the same way:
// they fix how many entries each side reserves in a record.
TEST(Contract, EveryRecordLayoutAgrees) {
  ExpectAgreement("record", kRecordLayouts, std::size(kRecordLayouts));
}

// Covers layouts 3 and 4 in one pass, along with the descriptor pointer's address and the offset
// of the version field, which the table lists apart from the two layouts.
TEST(Contract, TheFirmwareDescriptorLayoutsAgree) {
  ExpectAgreement("firmware descriptor", kFirmwareDescriptor, std::size(kFirmwareDescriptor));
}

// The bank bits and algorithm identifiers checked here as single constants are checked again in
// TheBankTablesAgree, there as they are combined in table rows.
TEST(Contract, EveryStatusFlagAndCodeAgrees) {
  ExpectAgreement("code", kCodes, std::size(kCodes));
}

// The module's bank table and the platform's algorithm table agree row by row: the same
// algorithms, each with its bank bit, digest size, UEFI hash GUID and the positions of its hash
// functions in the crypto services table.
struct CryptoPositions {
  // Slot index of the function that reports the context size, not a number of bytes.
  size_t context_size;
  // Slot indexes like the one above, counted from 0 at the beginning of the table. The order of
  // these four members matters, because PlatformCryptoPositions fills them by position.
  size_t start;
  size_t feed;
  size_t finish;
};

// Turns a byte offset into a slot index, on the footing that whatever precedes the member takes up
// whole pointer-sized slots. With 8-byte pointers offset 24 gives 3, and with 4-byte pointers
// offset 12 gives 3 as well, so the index does not depend on the pointer width. The division drops
// any remainder.
constexpr size_t Position(size_t offset) {
  return offset / sizeof(void*);
}

// Derives the four slot indexes from the platform's own table declaration, giving the test a
// source independent of the indexes in the module's bank table. offsetof needs a member name
// written out in the code, hence one case per algorithm instead of a lookup.
CryptoPositions PlatformCryptoPositions(pi::TPM_ALG_ID algorithm) {
  using Table = pi::CryptoServicesPpi;
  switch (algorithm) {
  case pi::TPM_ALG_SHA1:
    // The values initialize CryptoPositions in declaration order: context size, start, feed,
    // finish. All four are size_t, so two swapped entries would still compile and would surface
    // only as failed expectations in the bank test.
    return {Position(offsetof(Table, Sha1ContextSize)), Position(offsetof(Table, Sha1Start)),
            Position(offsetof(Table, Sha1Feed)), Position(offsetof(Table, Sha1Finish))};
  case pi::TPM_ALG_SHA256:
    return {Position(offsetof(Table, Sha256ContextSize)), Position(offsetof(Table, Sha256Start)),
            Position(offsetof(Table, Sha256Feed)), Position(offsetof(Table, Sha256Finish))};
  case pi::TPM_ALG_SHA384:
    return {Position(offsetof(Table, Sha384ContextSize)), Position(offsetof(Table, Sha384Start)),
            Position(offsetof(Table, Sha384Feed)), Position(offsetof(Table, Sha384Finish))};
  case pi::TPM_ALG_SHA512:
    return {Position(offsetof(Table, Sha512ContextSize)), Position(offsetof(Table, Sha512Start)),
            Position(offsetof(Table, Sha512Feed)), Position(offsetof(Table, Sha512Finish))};
  // Serves SM3 and also any identifier without a case of its own. An algorithm added to the bank
  // tables therefore needs a new case, or its functions would be compared with the SM3 slots.
  default:
    return {Position(offsetof(Table, Sm3ContextSize)), Position(offsetof(Table, Sm3Start)),
            Position(offsetof(Table, Sm3Feed)), Position(offsetof(Table, Sm3Finish))};
  }
}

// Rows are matched by algorithm identifier, so the two tables may list the algorithms in different
// orders.
TEST(Contract, TheBankTablesAgree) {
  // Equal row counts complete the lookup in the loop. The loop shows that each module row has a
  // platform row; with distinct identifiers and equal counts, the platform then has no algorithm
  // that the module lacks. A difference ends the test before any row is compared.
  ASSERT_EQ(std::size(PcrBankTable), std::size(pi::HashAlgorithms));
  for (const PcrBank& bank : PcrBankTable) {
    const pi::HashAlgorithm* platform = pi::FindAlgorithmById(bank.AlgorithmId);
    // Fatal, unlike the checks after it, because they dereference this pointer both for the values
    // and for the name in their messages. The identifier is printed instead, as no name is
    // available yet.
    ASSERT_NE(platform, nullptr) << "algorithm " << bank.AlgorithmId;
    // The named bank constants can agree while a row uses the wrong one. A SHA-384 row carrying
    // the SHA-512 bit would pass the table of codes and fail here.
    EXPECT_EQ(bank.Bit, platform->Bank) << platform->Name;
    EXPECT_EQ(bank.DigestSize, platform->DigestSize) << platform->Name;
    // Compared as text for the same reason as the GUID table: the two sides use different types.
    // This catches a GUID that is correct in itself but attached to another algorithm's row.
    EXPECT_EQ(GuidText(&bank.HashGuid), GuidText(&platform->HashGuid)) << platform->Name;
    // Looked up with the module's identifier, which the lookup above has just shown to exist on
    // the platform side, so an identifier unknown to the platform never reaches the default case.
    const CryptoPositions positions = PlatformCryptoPositions(bank.AlgorithmId);
    // The module states plain slot indexes, which nothing ties to the platform's declaration
    // except these checks. If the platform's table gained one pointer ahead of Sha1Start, the
    // platform index of that and each later function would rise by one while the module's stayed,
    // and the rows affected would fail. Separate expectations show which of the four functions is
    // out of place.
    EXPECT_EQ(bank.Crypto.ContextSize, positions.context_size) << platform->Name;
    EXPECT_EQ(bank.Crypto.Start, positions.start) << platform->Name;
    EXPECT_EQ(bank.Crypto.Feed, positions.feed) << platform->Name;
    EXPECT_EQ(bank.Crypto.Finish, positions.finish) << platform->Name;
  }
}

} // namespace
