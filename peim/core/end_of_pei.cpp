/*
 * Turns the firmware descriptor into two PCR 0 events once the end-of-PEI callback runs. Each
 * measurement asks DescriptorLayout which offsets apply, gathers its bytes and passes them to
 * HashLogExtendEvent. The S-CRTM event works only from the descriptor copy and fails without a
 * usable one. The blob event can fall back to a second descriptor, and with none at all is still
 * sent, with zero base and length and no hashed data.
 */
#include "peim/core/end_of_pei.h"

#include "peim/core/firmware_descriptor.h"
#include "peim/measurement/measurement.h"
#include "peim/platform/pei_access.h"
#include "peim/support/little_endian.h"
#include "peim/support/memory.h"

namespace {

bool IsUnsetField(UINT32 value) {
  return value == 0 || value == 0xFFFFFFFF;
}

// Where the S-CRTM event's three pieces lie in the descriptor copy: the two version parts, then
// the S-CRTM block (200 bytes in all for layout 4, 456 for layout 3).
struct ScrtmPieces {
  UINT32 Part1;
  UINT32 Part2;
  UINT32 Block;
  UINT32 BlockSize;
};

// The block's place follows from the entry's index: index 2 gives 0x0C + 256 * 2 + 0x08 = 0x214.
// The blob entry must also exist and be filled in, though none of its values go into the pieces.
bool Layout4ScrtmPieces(const UINT8* descriptor, ScrtmPieces* pieces) {
  UINT32 scrtmBase = 0, scrtmLength = 0, blobBase = 0, blobLength = 0;
  UINT8 scrtmIndex = 0;
  if (EFI_ERROR(
          FindComponent(descriptor, &ScrtmComponentName, &scrtmBase, &scrtmLength, &scrtmIndex)) ||
      EFI_ERROR(FindComponent(descriptor, &BlobComponentName, &blobBase, &blobLength, nullptr))) {
    return false;
  }
  if (IsUnsetField(scrtmBase) || IsUnsetField(blobBase) || IsUnsetField(scrtmLength) ||
      IsUnsetField(blobLength)) {
    return false;
  }
  *pieces = {kLayout4VersionPart1Offset, kLayout4VersionPart2Offset,
             kLayout4ComponentsOffset + kComponentEntrySize * scrtmIndex + kComponentBlockOffset,
             kComponentBlockSize};
  return true;
}

// The layout 3 fields that must not read as all ones for the S-CRTM event.
constexpr UINT32 kLayout3SetFields[] = {kLayout3CheckWordOffset, kLayout3BlobBaseOffset,
                                        kLayout3BlobLengthOffset, kLayout3SecondBaseOffset,
                                        kLayout3SecondLengthOffset};

// Reads only the descriptor copy, so the order of the checks is not seen outside.
bool Layout3ScrtmPieces(const DescriptorSource& source, ScrtmPieces* pieces) {
  if (ReadDescriptorU32(source, kLayout3BlockSizeOffset) != kLayout3BlockSize) {
    return false;
  }
  for (const UINT32 field : kLayout3SetFields) {
    // Zero passes here, unlike in the layout 4 check. It cannot stem from a failed read, because
    // the caller's DescriptorLayout call has confirmed that the source holds the whole layout.
    if (ReadDescriptorU32(source, field) == 0xFFFFFFFF) {
      return false;
    }
  }
  *pieces = {kLayout3VersionPart1Offset, kLayout3VersionPart2Offset, kLayout3BlockOffset,
             kLayout3BlockSize};
  return true;
}

// The descriptor the blob event describes: the copy when it is of layout 4, otherwise the one
// DescriptorPointerHob names, if any.
bool ChooseBlobDescriptor(DescriptorSource* source) {
  UINT32 length = 0;
  const UINT8* copy = GetFirmwareDescriptor(&length);
  if (copy != nullptr) {
    *source = {copy, 0, length};
    // A false result can leave the rejected copy in source, so the caller must go by the return
    // value alone.
    if (DescriptorLayout(*source) == kDescriptorLayout4) {
      return true;
    }
  }
  EFI_HOB_GUID_TYPE* pointerHob = FindGuidHob(DescriptorPointerHobGuid);
  // HobLength includes the HOB header and GUID, so the payload must add at least four bytes before
  // the address may be read.
  if (pointerHob == nullptr ||
      pointerHob->Header.HobLength < sizeof(EFI_HOB_GUID_TYPE) + sizeof(UINT32)) {
    return false;
  }
  return PhysicalDescriptor(ReadLe32(static_cast<const UINT8*>(GuidHobData(pointerHob))), source);
}

} // namespace

EFI_STATUS MeasureScrtmVersion() {
  UINT32 length = 0;
  const UINT8* descriptor = GetFirmwareDescriptor(&length);
  if (descriptor == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const DescriptorSource source{descriptor, 0, length};
  ScrtmPieces pieces{};
  switch (DescriptorLayout(source)) {
  case kDescriptorLayout4:
    // FindComponent assumes a full 0x4000-byte copy; reaching this case means DescriptorLayout has
    // checked that size.
    if (!Layout4ScrtmPieces(descriptor, &pieces)) {
      return EFI_INVALID_PARAMETER;
    }
    break;
  case kDescriptorLayout3:
    if (!Layout3ScrtmPieces(source, &pieces)) {
      return EFI_INVALID_PARAMETER;
    }
    break;
  default:
    return EFI_INVALID_PARAMETER;
  }
  const UINT32 total = kVersionPart1Size + kVersionPart2Size + pieces.BlockSize;
  auto* event = static_cast<UINT8*>(AllocateClearedPool(total));
  if (event == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // These copies have no bounds check of their own. They rely on the layout check above: even
  // component index 31 ends its block at 0x1F94, inside the 0x4000-byte copy.
  CopyMem(event, descriptor + pieces.Part1, kVersionPart1Size);
  CopyMem(event + kVersionPart1Size, descriptor + pieces.Part2, kVersionPart2Size);
  CopyMem(event + kVersionPart1Size + kVersionPart2Size, descriptor + pieces.Block,
          pieces.BlockSize);
  TCG_PCR_EVENT_HDR header = EventHeader(0, EV_S_CRTM_VERSION, total);
  // The same buffer is both the hashed data and the logged event data, so the log holds exactly
  // the bytes behind the digest.
  return HashLogExtendEvent(&MeasurementInterface, 0, event, total, &header, event);
}

EFI_STATUS MeasureFirmwareBlob() {
  UEFI_PLATFORM_FIRMWARE_BLOB blob{0, 0};
  // Sized for the larger layout 3 block and left uninitialised. blockSize stays 0 until a case
  // fills the block, so the length passed on never covers unset bytes.
  UINT8 block[kLayout3BlockSize];
  UINT32 blockSize = 0;
  DescriptorSource source{};
  if (ChooseBlobDescriptor(&source)) {
    switch (DescriptorLayout(source)) {
    case kDescriptorLayout3:
      blob.BlobBase = ReadDescriptorU32(source, kLayout3BlobBaseOffset);
      blob.BlobLength = ReadDescriptorU32(source, kLayout3BlobLengthOffset);
      blockSize = kLayout3BlockSize;
      ReadDescriptorBytes(source, kLayout3BlockOffset, block, blockSize);
      break;
    case kDescriptorLayout4: {
      UINT32 base = 0, length = 0;
      UINT8 index = 0;
      // A table without the blob entry counts as no descriptor.
      if (!EFI_ERROR(FindComponentIn(source, BlobComponentName, &base, &length, &index))) {
        blob.BlobBase = base;
        blob.BlobLength = length;
        blockSize = kComponentBlockSize;
        ReadDescriptorBytes(
            source, kLayout4ComponentsOffset + kComponentEntrySize * index + kComponentBlockOffset,
            block, blockSize);
      }
      break;
    }
    default:
      break;
    }
  }
  TCG_PCR_EVENT_HDR header = EventHeader(0, EV_EFI_PLATFORM_FIRMWARE_BLOB, sizeof(blob));
  // Here the hashed data and the logged data differ: the digest covers the descriptor's block,
  // while the log entry carries only the blob's base and length.
  return HashLogExtendEvent(&MeasurementInterface, 0, block, blockSize, &header,
                            reinterpret_cast<const UINT8*>(&blob));
}

EFI_STATUS EFIAPI OnEndOfPei(EFI_PEI_SERVICES**, EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  const EFI_STATUS status = MeasureScrtmVersion();
  // Any status other than EFI_SUCCESS, warnings included, ends the sequence before the blob event.
  if (status != EFI_SUCCESS) {
    return status;
  }
  return MeasureFirmwareBlob();
}
