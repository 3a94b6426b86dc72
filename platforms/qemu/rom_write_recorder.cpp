#include "platforms/qemu/rom_write_recorder.h"

#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/debug_exit.h"
#include "platforms/qemu/exceptions.h"
#include "platforms/qemu/memory_map.h"
#include "platforms/qemu/store_instruction.h"

namespace qemu {
namespace {

constexpr uint32_t PagePresent = 0x001;
constexpr uint32_t PageWritable = 0x002;
constexpr uint32_t PageLarge = 0x080;
constexpr uint32_t LargePageShift = 22;
constexpr uint32_t PageShift = 12;
constexpr uint32_t TopPageTableFirstAddress = 0xFFC00000;
constexpr uint32_t Cr4PageSizeExtension = 0x10;
constexpr uint32_t Cr0WriteProtect = 0x00010000;
constexpr uint32_t Cr0Paging = 0x80000000;
constexpr uint32_t EflagsTrap = 0x100;
constexpr uint32_t PageFaultVector = 14;
constexpr uint32_t DebugVector = 1;
constexpr uint32_t PageFaultWrite = 0x2;
constexpr uint32_t RecordCapacity = 64;

struct RomWrite {
  uint32_t Address;
  uint32_t Eip;
  uint32_t Count;
  const char* Writer;
  const char* Place;
};

constinit RomWrite writes[RecordCapacity]{};
constinit uint32_t writeCount = 0;
constinit uint32_t lostWrites = 0;
// Set by StartRomWriteRecorder: the ROM has no initialised writable data.
constinit const char* writer = nullptr;
constinit const char* place = nullptr;
constinit bool stepping = false;

volatile uint32_t* TopPageTable() {
  return reinterpret_cast<volatile uint32_t*>(TopPageTableBase);
}

bool InRom(uint32_t address) {
  return address >= RomBase;
}

void ProtectRom(bool writable) {
  for (uint32_t page = RomBase; page != 0; page += 1u << PageShift) {
    uint32_t index = (page - TopPageTableFirstAddress) >> PageShift;
    TopPageTable()[index] = page | PagePresent | (writable ? PageWritable : 0);
  }
  uint32_t cr3;
  asm volatile("movl %%cr3, %0; movl %0, %%cr3" : "=r"(cr3) : : "memory");
}

void Record(uint32_t address, uint32_t eip) {
  for (uint32_t i = 0; i < writeCount; ++i) {
    RomWrite& w = writes[i];
    if (w.Address == address && w.Writer == writer && w.Place == place) {
      ++w.Count;
      return;
    }
  }
  if (writeCount == RecordCapacity) {
    ++lostWrites;
    return;
  }
  writes[writeCount++] = {address, eip, 1, writer, place};
}

// The general registers of the interrupted code. Its ESP is the address just above the frame: the
// exceptions come from ring 0, so the processor pushed no stack pointer of its own.
GeneralRegisters InterruptedRegisters(const ExceptionFrame& frame) {
  const uint32_t esp = reinterpret_cast<uint32_t>(&frame + 1);
  return {{frame.Eax, frame.Ecx, frame.Edx, frame.Ebx, esp, frame.Ebp, frame.Esi, frame.Edi}};
}

// The plain store at eip, if it is one and its every byte lies in the ROM.
bool DecodeRomStore(uint32_t eip, const GeneralRegisters& registers, PlainStore* store) {
  const uint32_t untilWrap = 0u - eip;
  const uint32_t available =
      untilWrap != 0 && untilWrap < MaxInstructionLength ? untilWrap : MaxInstructionLength;
  return DecodePlainStore(reinterpret_cast<const uint8_t*>(eip), available, registers, store) &&
         InRom(store->Address) && store->Size - 1 <= ~uint32_t{0} - store->Address;
}

// A plain store into the ROM is resumed after, without being run: the flash would drop the write,
// so skipping the instruction is all that running it would do. The plain stores into the ROM that
// follow it are recorded and skipped with it (they change no register, so each one's address is
// known before it runs), so a run of them costs one fault, without the paging changes and the
// debug trap of a single step.
bool SkipRomStores(ExceptionFrame& frame, uint32_t address) {
  const GeneralRegisters registers = InterruptedRegisters(frame);
  PlainStore store;
  if (!DecodeRomStore(frame.Eip, registers, &store) || store.Address != address) {
    return false;
  }
  do {
    Record(store.Address, frame.Eip);
    frame.Eip += store.Length;
  } while (DecodeRomStore(frame.Eip, registers, &store));
  return true;
}

} // namespace

void StartRomWriteRecorder() {
  SetRomWriter("platform", "");
  auto* directory = reinterpret_cast<volatile uint32_t*>(PageDirectoryBase);
  constexpr uint32_t LargePages = 1024 - 1;
  for (uint32_t i = 0; i < LargePages; ++i) {
    directory[i] = (i << LargePageShift) | PagePresent | PageWritable | PageLarge;
  }
  directory[LargePages] = TopPageTableBase | PagePresent | PageWritable;
  for (uint32_t i = 0; i < 1024; ++i) {
    TopPageTable()[i] = (TopPageTableFirstAddress + (i << PageShift)) | PagePresent | PageWritable;
  }
  ProtectRom(false);
  uint32_t value;
  asm volatile("movl %%cr4, %0; orl %1, %0; movl %0, %%cr4"
               : "=&r"(value)
               : "i"(Cr4PageSizeExtension)
               : "memory");
  asm volatile("movl %0, %%cr3" : : "r"(PageDirectoryBase) : "memory");
  asm volatile("movl %%cr0, %0; orl %1, %0; movl %0, %%cr0"
               : "=&r"(value)
               : "i"(Cr0Paging | Cr0WriteProtect)
               : "memory");
}

void SetRomWriter(const char* name, const char* where) {
  writer = name;
  place = where;
}

bool HandleRecorderException(ExceptionFrame& frame) {
  if (frame.Vector == PageFaultVector && (frame.ErrorCode & PageFaultWrite) != 0 && !stepping) {
    uint32_t address;
    asm volatile("movl %%cr2, %0" : "=r"(address));
    if (!InRom(address)) {
      return false;
    }
    if (SkipRomStores(frame, address)) {
      return true;
    }
    Record(address, frame.Eip);
    ProtectRom(true);
    stepping = true;
    frame.Eflags |= EflagsTrap;
    return true;
  }
  if (frame.Vector == DebugVector && stepping) {
    ProtectRom(false);
    stepping = false;
    frame.Eflags &= ~EflagsTrap;
    return true;
  }
  return false;
}

void ProveRecorderSeesWrites() {
  const uint32_t before = writeCount;
  auto* probe = reinterpret_cast<volatile uint8_t*>(RomProbeAddress);
  // A plain store, which the recorder skips; an addition to memory, which it single-steps; and a
  // plain store again, which it sees only if the step left the ROM read-only again.
  *probe = 0;
  asm volatile("addb $0, (%0)" : : "r"(RomProbeAddress) : "memory", "cc");
  *probe = 0;
  constexpr uint32_t ProbeWrites = 3;
  if (writeCount != before + 1 || writes[before].Address != RomProbeAddress ||
      writes[before].Count != ProbeWrites) {
    PlatformFailure("the ROM-write recorder missed the platform's own writes");
  }
}

void PrintRomWrites() {
  for (uint32_t i = 0; i < writeCount; ++i) {
    const RomWrite& w = writes[i];
    console::Text("qemurom: rom write ");
    console::Hex(w.Address);
    console::Text(" eip ");
    console::Hex(w.Eip);
    console::Text(" count ");
    console::Dec(w.Count);
    console::Text(" by ");
    console::Text(w.Writer);
    if (w.Place[0] != '\0') {
      console::Char(' ');
      console::Text(w.Place);
    }
    console::Char('\n');
  }
  if (lostWrites != 0) {
    console::Text("qemurom: rom writes not recorded ");
    console::Dec(lostWrites);
    console::Char('\n');
  }
}

} // namespace qemu
