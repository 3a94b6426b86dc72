/*
 * Runs the PEIMs of the firmware volume and keeps a record of each run. DispatchInPlace must come
 * first: it fills the PEIM table, mirrors it into the foundation and repeats passes until no
 * further PEIM can run. DispatchFromMemory then goes through the same table and runs the PEIMs
 * that registered for shadowing from relocated copies. Both call entry points through CallPainted,
 * which measures stack use, and store the outcome with Record for PrintDispatches.
 */
#include "platforms/qemu/dispatch/dispatcher.h"

#include "formats/depex.h"
#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/debug_exit.h"
#include "platforms/qemu/dispatch/firmware_volume.h"
#include "platforms/qemu/dispatch/image_loader.h"
#include "platforms/qemu/foundation/pei_services.h"
#include "platforms/qemu/memory_map.h"
#include "platforms/qemu/rom_write_recorder.h"

namespace qemu {
namespace {

static_assert(PeimCapacity <= Foundation::PeimCapacity, "the foundation knows every PEIM found");

// A stack word that a PEIM leaves equal to this value counts as untouched, so the pattern should
// be one that code is unlikely to store.
constexpr uint32_t StackPaint = 0x5AA5C33C;
// Room for two runs of each of the 8 PEIMs, one in place and one from memory.
constexpr uint32_t RecordCapacity = 16;
// Where the memory copies of shadowed PEIMs go: the top half of permanent memory.
constexpr uint32_t ImageAreaBase = PermanentMemoryBase + PermanentMemorySize / 2;
constexpr uint32_t ImageAreaSize = PermanentMemorySize / 2;

constinit PeimFile peims[PeimCapacity]{};
constinit uint32_t peimCount = 0;
constinit bool dispatched[PeimCapacity]{};
constinit DispatchRecord records[RecordCapacity]{};
constinit uint32_t recordCount = 0;
// Offset of the next free byte in the image area, kept a multiple of 4 KB.
constinit uint32_t imageAreaUsed = 0;

using PeimEntry = pi::EFI_PEIM_ENTRY_POINT2;

// The paint goes on and is read back eight words a turn (the stack's ends are 32-byte aligned):
// under QEMU's TCG every turn of a loop costs far more than the accesses in it.
constexpr uint32_t PaintRunBytes = 32;
static_assert(StackBottom % PaintRunBytes == 0);

// Both ends must be multiples of 32, or the last turn writes past to. The volatile stores keep the
// compiler from dropping writes that nothing appears to read.
void Paint(uint32_t from, uint32_t to) {
  for (uint32_t at = from; at < to; at += PaintRunBytes) {
    auto* word = reinterpret_cast<volatile uint32_t*>(at);
    word[0] = StackPaint;
    word[1] = StackPaint;
    word[2] = StackPaint;
    word[3] = StackPaint;
    word[4] = StackPaint;
    word[5] = StackPaint;
    word[6] = StackPaint;
    word[7] = StackPaint;
  }
}

// The lowest address from `from` up whose word is not the paint; `to` when all are.
uint32_t FirstUnpainted(uint32_t from, uint32_t to) {
  uint32_t at = from;
  for (; at < to; at += PaintRunBytes) {
    const auto* word = reinterpret_cast<const volatile uint32_t*>(at);
    // XOR gives zero only for an intact word, so the OR of all eight is nonzero as soon as one of
    // them changed.
    if ((word[0] ^ StackPaint) | (word[1] ^ StackPaint) | (word[2] ^ StackPaint) |
        (word[3] ^ StackPaint) | (word[4] ^ StackPaint) | (word[5] ^ StackPaint) |
        (word[6] ^ StackPaint) | (word[7] ^ StackPaint)) {
      break;
    }
  }
  // The first loop finds the 32-byte block, this one the word in it. With the first changed word
  // at 0x1048, the first loop stops at 0x1040 and this one steps over 0x1044 to 0x1048.
  while (at < to && *reinterpret_cast<const volatile uint32_t*>(at) == StackPaint) {
    at += 4;
  }
  return at;
}

// Paints the free stack, calls the entry point and answers its status; the high-water mark goes
// to stackBytes.
[[gnu::noinline]] pi::Status CallPainted(PeimEntry entry, pi::EFI_PEI_FILE_HANDLE handle,
                                         uint32_t& stackBytes) {
  uint32_t esp;
  asm volatile("movl %%esp, %0" : "=r"(esp));
  // The gap of at least 64 bytes below esp keeps Paint from overwriting its own return address and
  // arguments, and rounding down gives the alignment Paint needs. An esp of 0x7FF4 gives 0x7FB4,
  // then 0x7FA0.
  uint32_t paintTop = (esp - 64) & ~(PaintRunBytes - 1);
  Paint(StackBottom, paintTop);
  pi::Status status = entry(handle, ServicesPointer());
  uint32_t lowest = FirstUnpainted(StackBottom, paintTop);
  // With even the lowest word changed, the true depth is unknown and memory below the stack may
  // have been overwritten, so no figure is reported.
  if (lowest == StackBottom) {
    PlatformFailure("a PEIM used the whole platform stack");
  }
  // Counted from this function's esp, so the unpainted gap is included: esp 0x7FF4 and lowest
  // 0x7E00 give 0x1F4, or 500 bytes.
  stackBytes = esp - lowest;
  return status;
}

void Record(const PeimFile& peim, DispatchPlace place, pi::Status status, uint32_t stack) {
  if (recordCount == RecordCapacity) {
    PlatformFailure("too many dispatches");
  }
  // The record keeps a pointer to the name, so peim must be an entry of the static table and not a
  // temporary copy.
  records[recordCount++] = {peim.Name, place, status, stack};
}

// "qemurom: image <name> <place> base <hex> entry <hex>": where the RVAs of a run count from.
void PrintImagePlace(const PeimFile& peim, const char* where, const LoadedImage& image) {
  console::Text("qemurom: image ");
  console::Text(peim.Name);
  console::Char(' ');
  console::Text(where);
  console::Text(" base ");
  console::Hex(image.Base);
  console::Text(" entry ");
  console::Hex(image.Entry);
  console::Char('\n');
}

// Callback for the expression evaluator; database is the PpiDatabase that DependenciesMet passes
// along as an untyped pointer.
bool PpiInstalled(const pi::Guid& ppi, const void* database) {
  void* interface = nullptr;
  return !pi::IsError(
      static_cast<const PpiDatabase*>(database)->Locate(&ppi, 0, nullptr, &interface));
}

// Whether the PEIM's dependency expression lets it run now; a malformed one ends the run.
bool DependenciesMet(const PeimFile& peim, const PpiDatabase& ppis) {
  if (peim.Depex.Data == nullptr) {
    return true;
  }
  const formats::Result<bool> depex = formats::EvaluatePeiDepex(peim.Depex, PpiInstalled, &ppis);
  if (!depex.Ok()) {
    console::Text("qemurom: error malformed dependency expression of ");
    console::Text(peim.Name);
    console::Text(": ");
    console::Text(depex.Failure().What);
    console::Char('\n');
    ExitQemu(ExitCode::PlatformError);
  }
  return depex.Value();
}

// Finds the foundation's entry by file handle, the address of the file's header in flash.
// DispatchInPlace must have entered the PEIM before, or the run ends here.
ShadowState& ShadowOf(const PeimFile& peim) {
  Foundation& f = TheFoundation();
  for (uint32_t i = 0; i < f.PeimCount; ++i) {
    if (f.Peims[i].FileHandle == peim.File) {
      return f.Peims[i];
    }
  }
  PlatformFailure("PEIM unknown to the foundation");
}

} // namespace

void DispatchInPlace() {
  peimCount = FindPeims(reinterpret_cast<const uint8_t*>(FirmwareVolumeBase),
                        FirmwareVolumeRegionSize, FirmwareVolumeBase, peims);
  Foundation& f = TheFoundation();
  for (uint32_t i = 0; i < peimCount; ++i) {
    f.Peims[f.PeimCount++] = {const_cast<pi::EFI_FFS_FILE_HEADER*>(peims[i].File), false, false};
  }
  // A PEIM may install a PPI that an earlier one in the table waits for, hence the repeated
  // passes. If A needs a PPI from B, pass 1 runs B, pass 2 runs A, and pass 3 runs nothing and
  // ends the loop.
  bool progress = true;
  while (progress) {
    progress = false;
    for (uint32_t i = 0; i < peimCount; ++i) {
      if (dispatched[i]) {
        continue;
      }
      const PeimFile& peim = peims[i];
      if (!DependenciesMet(peim, f.Ppis)) {
        continue;
      }
      LoadedImage image = ImageInPlace(peim);
      // Set whatever status the entry point returns, so a PEIM that fails is not tried again in a
      // later pass.
      dispatched[i] = true;
      progress = true;
      PrintImagePlace(peim, "inplace", image);
      uint32_t stack = 0;
      // The PEIM is named as ROM writer only around its entry point; the platform takes the role
      // back right after the call.
      SetRomWriter(peim.Name, "inplace");
      pi::Status status = CallPainted(reinterpret_cast<PeimEntry>(image.Entry),
                                      const_cast<pi::EFI_FFS_FILE_HEADER*>(peim.File), stack);
      SetRomWriter("platform", "");
      Record(peim, DispatchPlace::InPlace, status, stack);
    }
  }
  for (uint32_t i = 0; i < peimCount; ++i) {
    if (!dispatched[i]) {
      console::Text("PEIM ");
      console::Text(peims[i].Name);
      console::Text(" not dispatched: its dependencies are not met\n");
    }
  }
}

void DispatchFromMemory() {
  for (uint32_t i = 0; i < peimCount; ++i) {
    ShadowState& shadow = ShadowOf(peims[i]);
    // Registration happens while a PEIM runs in place, so one that never ran has nothing to
    // repeat. Dependencies are not evaluated again.
    if (!dispatched[i] || !shadow.Registered) {
      continue;
    }
    uint32_t destination = ImageAreaBase + imageAreaUsed;
    LoadedImage image = LoadImageIntoMemory(peims[i], reinterpret_cast<uint8_t*>(destination),
                                            ImageAreaSize - imageAreaUsed, destination);
    // Rounds up to whole 4 KB pages, so the next image starts on a page of its own: a size of
    // 0x1234 advances the offset by 0x2000.
    imageAreaUsed += (image.Size + 0xFFF) & ~0xFFFu;
    // Set before the call so that it already holds while the entry point runs for the second time.
    shadow.RunningFromMemory = true;
    PrintImagePlace(peims[i], "memory", image);
    uint32_t stack = 0;
    SetRomWriter(peims[i].Name, "memory");
    pi::Status status =
        CallPainted(reinterpret_cast<PeimEntry>(image.Entry), shadow.FileHandle, stack);
    SetRomWriter("platform", "");
    Record(peims[i], DispatchPlace::Memory, status, stack);
  }
}

void PrintDispatches() {
  for (uint32_t i = 0; i < recordCount; ++i) {
    const DispatchRecord& r = records[i];
    console::Text("mb: dispatch ");
    console::Text(r.Name);
    console::Text(r.Place == DispatchPlace::InPlace ? " inplace status " : " memory status ");
    console::Hex(r.Status);
    console::Text(" stack ");
    console::Dec(r.StackBytes);
    console::Char('\n');
  }
}

} // namespace qemu
