/*
 * Runs the linker script command by command and stops at the first refusal. An allocation reads a
 * file into the RAM window and records it in LoadedFiles; pointer and checksum commands look files
 * up there by name and patch their bytes in place, so a file must be allocated before they name
 * it. The Used and Count fields of LoadedFiles carry the progress from one command to the next.
 */
#include "platforms/qemu/acpi/table_loader.h"

#include "formats/bytes.h"

namespace qemu {
namespace {

enum LoaderCommand : uint32_t {
  CommandEnd = 0,
  CommandAllocate = 1,
  CommandAddPointer = 2,
  CommandAddChecksum = 3,
  CommandWritePointer = 4,
};

constexpr uint32_t FirstNameOffset = 4;
constexpr uint32_t AllocateAlignmentOffset = 60;
constexpr uint32_t AllocateZoneOffset = 64;
constexpr uint8_t ZoneHigh = 1;
constexpr uint8_t ZoneFSegment = 2;
constexpr uint32_t PointerSourceNameOffset = 60;
constexpr uint32_t PointerOffsetOffset = 116;
constexpr uint32_t PointerSizeOffset = 120;
constexpr uint32_t ChecksumResultOffset = 60;
constexpr uint32_t ChecksumStartOffset = 64;
constexpr uint32_t ChecksumLengthOffset = 68;

constexpr const char* Subject = "etc/table-loader command";

// The comparison stops at a NUL both names share, so the bytes after it do not count. Names equal
// over all 56 bytes match too.
bool SameName(const char* a, const char* b) {
  for (uint32_t i = 0; i < LoaderFileNameSize; ++i) {
    if (a[i] != b[i]) {
      return false;
    }
    if (a[i] == '\0') {
      return true;
    }
  }
  return true;
}

// Whether [offset, offset + length) lies within size bytes.
bool Within(uint32_t size, uint32_t offset, uint32_t length) {
  // Comparing length with what remains avoids the wrap that offset + length could have. For size
  // 100, offset 96 and length 8, only 4 bytes remain and the range is refused.
  return offset <= size && length <= size - offset;
}

// Holds references to the caller's source, window and file list, which must outlive it. Its own
// state is index_, set by Run so that Fail can place a refusal.
class ScriptRunner {
public:
  ScriptRunner(const LoaderFileSource& source, const RamWindow& ram, LoadedFiles& loaded)
      : source_(source), ram_(ram), loaded_(loaded) {}

  HandoffError Run(uint32_t index, const uint8_t* command) {
    index_ = index;
    switch (formats::Load<uint32_t>(command)) {
    case CommandAllocate:
      return Allocate(command);
    case CommandAddPointer:
      return AddPointer(command);
    case CommandAddChecksum:
      return AddChecksum(command);
    case CommandWritePointer:
      return Fail("WRITE_POINTER is not supported");
    default:
      return Fail("unknown command type").WithValue(formats::Load<uint32_t>(command));
    }
  }

private:
  HandoffError Fail(const char* what) const { return Refusal(Subject, what).At(index_); }

  // The NUL-terminated file name at offset, copied into name.
  HandoffError ReadName(const uint8_t* command, uint32_t offset,
                        char (&name)[LoaderFileNameSize]) const {
    __builtin_memcpy(name, command + offset, LoaderFileNameSize);
    for (char c : name) {
      if (c == '\0') {
        return name[0] == '\0' ? Fail("names no file") : HandoffError{};
      }
    }
    // Overwriting the last byte makes the copy a valid string for the refusal, which therefore
    // shows at most the first 55 characters.
    name[LoaderFileNameSize - 1] = '\0';
    return Fail("a file name fills its 56 bytes without a NUL:").Named(name);
  }

  HandoffError Allocated(const uint8_t* command, uint32_t offset, LoadedFile*& file) const {
    char name[LoaderFileNameSize];
    if (HandoffError error = ReadName(command, offset, name)) {
      return error;
    }
    // The cast only removes the const that Find adds; loaded_ itself is a non-const reference.
    file = const_cast<LoadedFile*>(loaded_.Find(name));
    return file != nullptr ? HandoffError{}
                           : Fail("names a file not allocated before:").Named(name);
  }

  HandoffError Allocate(const uint8_t* command) {
    LoadedFile file;
    if (HandoffError error = ReadName(command, FirstNameOffset, file.Name)) {
      return error;
    }
    uint32_t alignment = formats::Load<uint32_t>(command + AllocateAlignmentOffset);
    uint8_t zone = command[AllocateZoneOffset];
    // An alignment of 0 counts as 1, no constraint. Left alone it would pass the power-of-two test
    // below, since 0 & 0xFFFFFFFF is 0, and reach AlignUp.
    if (alignment == 0) {
      alignment = 1;
    }
    if ((alignment & (alignment - 1)) != 0) {
      return Fail("alignment is not a power of two").WithValue(alignment);
    }
    // The zone is checked but does not affect the placement: files of both zones go into the one
    // window.
    if (zone != ZoneHigh && zone != ZoneFSegment) {
      return Fail("unknown allocation zone").WithValue(zone);
    }
    // Later commands know a file by its name alone and Find returns the first match, so names must
    // be unique.
    if (loaded_.Find(file.Name) != nullptr) {
      return Fail("allocates a file twice:").Named(file.Name);
    }
    if (loaded_.Count == LoadedFiles::Capacity) {
      return Fail("allocates more files than the loader holds:").Named(file.Name);
    }
    uint16_t key = 0;
    if (!source_.Find(source_.Context, file.Name, key, file.Size)) {
      return Fail("fw_cfg holds no file").Named(file.Name);
    }
    // The guest address is aligned, not the offset in the window, and 64-bit sums keep the bounds
    // check from wrapping. With the window at 0x1010, Used at 0x24 and alignment 0x40, 0x1034
    // rounds up to 0x1040, which is 0x30 bytes into the window.
    uint64_t start = formats::AlignUp(uint64_t{ram_.Address} + loaded_.Used, alignment);
    if (start + file.Size > uint64_t{ram_.Address} + ram_.Size) {
      return Fail("the reserved area has no room for").Named(file.Name);
    }
    file.Address = static_cast<uint32_t>(start);
    file.Bytes = ram_.Bytes + (file.Address - ram_.Address);
    if (!source_.Read(source_.Context, key, file.Bytes, file.Size)) {
      return Fail("reading from fw_cfg failed:").Named(file.Name);
    }
    // Used and Count change only after a successful read, so a refused allocation leaves no entry.
    // Used includes the alignment gap: a file of 0x20 bytes placed 0x30 bytes into the window
    // makes it 0x50.
    loaded_.Used = file.Address - ram_.Address + file.Size;
    loaded_.Files[loaded_.Count++] = file;
    return {};
  }

  HandoffError AddPointer(const uint8_t* command) {
    LoadedFile* destination = nullptr;
    LoadedFile* source = nullptr;
    if (HandoffError error = Allocated(command, FirstNameOffset, destination)) {
      return error;
    }
    if (HandoffError error = Allocated(command, PointerSourceNameOffset, source)) {
      return error;
    }
    uint32_t offset = formats::Load<uint32_t>(command + PointerOffsetOffset);
    uint8_t size = command[PointerSizeOffset];
    if (size != 1 && size != 2 && size != 4 && size != 8) {
      return Fail("pointer size is not 1, 2, 4 or 8").WithValue(size);
    }
    if (!Within(destination->Size, offset, size)) {
      return Fail("pointer lies outside").Named(destination->Name);
    }
    // The field holds an offset into the source file, and adding that file's address makes it a
    // guest address: 0x24 with the source at 0x7000 becomes 0x7024. The value starts at zero
    // because the copy may fill fewer than 8 bytes; a carry beyond the field's size is dropped.
    uint64_t value = 0;
    __builtin_memcpy(&value, destination->Bytes + offset, size);
    value += source->Address;
    __builtin_memcpy(destination->Bytes + offset, &value, size);
    return {};
  }

  HandoffError AddChecksum(const uint8_t* command) {
    LoadedFile* file = nullptr;
    if (HandoffError error = Allocated(command, FirstNameOffset, file)) {
      return error;
    }
    uint32_t result = formats::Load<uint32_t>(command + ChecksumResultOffset);
    uint32_t start = formats::Load<uint32_t>(command + ChecksumStartOffset);
    uint32_t length = formats::Load<uint32_t>(command + ChecksumLengthOffset);
    if (!Within(file->Size, result, 1) || !Within(file->Size, start, length)) {
      return Fail("checksum range lies outside").Named(file->Name);
    }
    // If the checksum byte lies in the range, the range then sums to 0 modulo 256, whatever the
    // byte held. With 5 in it and 0xEB in the other bytes, the sum is 0xF0, the byte becomes 0x15,
    // and 0xEB + 0x15 is 0x100.
    file->Bytes[result] =
        static_cast<uint8_t>(file->Bytes[result] - formats::Sum8({file->Bytes + start, length}));
    return {};
  }

  const LoaderFileSource& source_;
  const RamWindow& ram_;
  LoadedFiles& loaded_;
  uint32_t index_ = 0;
};

} // namespace

const LoadedFile* LoadedFiles::Find(const char* name) const {
  for (uint32_t i = 0; i < Count; ++i) {
    if (SameName(Files[i].Name, name)) {
      return &Files[i];
    }
  }
  return nullptr;
}

HandoffError RunTableLoader(const uint8_t* script, uint32_t size, const LoaderFileSource& source,
                            const RamWindow& ram, LoadedFiles& loaded) {
  ScriptRunner runner(source, ram, loaded);
  // Only whole commands run: of 300 bytes, two commands are used and the last 44 bytes are
  // ignored. Reaching the end without an end command also counts as success.
  for (uint32_t index = 0; (index + 1) * LoaderCommandSize <= size; ++index) {
    const uint8_t* command = script + index * LoaderCommandSize;
    if (formats::Load<uint32_t>(command) == CommandEnd) {
      return {};
    }
    if (HandoffError error = runner.Run(index, command)) {
      return error;
    }
  }
  return {};
}

} // namespace qemu
