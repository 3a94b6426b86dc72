/*
 * Makes a range of writable memory behave as read-only storage whose writes have no lasting
 * effect. With each write checked, a store faults, OnSegv has DropWrite report it and open the
 * pages, the store runs again under the trap flag, and OnTrap has Reprotect restore the bytes and
 * close the pages. With checks at hardware accesses, the pages stay open and the machine's watch
 * calls UndoWrites through a plain function. The handlers and that function reach the one live
 * instance through g_flash.
 */
#include "sim/module_data_flash.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "sim/machine.h"
#include "sim/module_data_bytes.h"

namespace sim {

namespace {

// EFLAGS.TF: the processor traps after the next instruction.
constexpr greg_t kTrapFlag = 0x100;

FlashData* g_flash = nullptr;
// True from a handled write fault until the trap after its instruction; it tells that trap from a
// SIGTRAP of another origin.
bool g_stepping = false;
struct sigaction g_previous_segv;
struct sigaction g_previous_trap;

greg_t& Flags(void* context) {
  return static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL];
}

// A signal that is not a write to the flash data goes to the handler installed before.
void PassOn(int signal, const struct sigaction& previous, siginfo_t* info, void* context) {
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
    // Delivered again under the previous disposition once this handler returns.
    sigaction(signal, &previous, nullptr);
    raise(signal);
  } else {
    previous.sa_handler(signal);
  }
}

void OnSegv(int signal, siginfo_t* info, void* context) {
  // SEGV_ACCERR is a refused access to mapped memory. A fault on an unmapped address has another
  // code and is passed on without asking DropWrite.
  if (info->si_code != SEGV_ACCERR ||
      !g_flash->DropWrite(reinterpret_cast<uintptr_t>(info->si_addr))) {
    PassOn(signal, g_previous_segv, info, context);
    return;
  }
  g_stepping = true;
  // Set in the saved context, so it takes effect on return: the faulting instruction runs again,
  // now on open pages, and then traps.
  Flags(context) |= kTrapFlag;
}

void OnTrap(int signal, siginfo_t* info, void* context) {
  if (!g_stepping) {
    PassOn(signal, g_previous_trap, info, context);
    return;
  }
  g_stepping = false;
  // Left set, the flag would trap again after every following instruction.
  Flags(context) &= ~kTrapFlag;
  g_flash->Reprotect();
}

void UndoFlashWrites() {
  g_flash->UndoWrites();
}

void Install(int signal, void (*handler)(int, siginfo_t*, void*), struct sigaction& previous) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (sigaction(signal, &action, &previous) != 0) {
    throw std::runtime_error("cannot install the module data's write trap");
  }
}

// This also runs inside the signal handlers, so a failure ends the process instead of throwing out
// of one.
void Protect(void* pages, size_t size, int protection) {
  if (mprotect(pages, size, protection) != 0) {
    std::perror("mprotect of the module's flash data");
    std::abort();
  }
}

} // namespace

FlashData::FlashData(std::span<uint8_t> data, std::span<uint8_t> tolerated)
    : pages_(data.data()), data_(data), tolerated_(tolerated),
      tolerated_offsets_{static_cast<size_t>(tolerated.data() - data.data()),
                         static_cast<size_t>(tolerated.data() - data.data()) + tolerated.size()} {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if (g_flash != nullptr) {
    throw std::logic_error("the module's data is already held as flash");
  }
  // mprotect works on whole pages, so a start in mid-page could not be protected without its
  // neighbours.
  if (reinterpret_cast<uintptr_t>(pages_) % page != 0) {
    throw std::runtime_error("the module's data does not start a page of its own");
  }
  // Rounds up to whole pages: with pages of 4096 bytes, 5000 bytes of data take 9095 / 4096 = 2
  // pages, 8192 bytes.
  pages_size_ = (data.size() + page - 1) / page * page;
  bytes_ = ReadDataBytes(pages_, pages_ + pages_size_);
  // Rounded up to whole words: 20 bytes of data need 3 words, a copy of 24 bytes. The copy stays
  // inside bytes_, which holds whole pages.
  words_.resize((data.size() + sizeof(uint64_t) - 1) / sizeof(uint64_t));
  std::memcpy(words_.data(), bytes_.data(), words_.size() * sizeof(uint64_t));
  // Set before the handlers are installed and the pages closed, because a fault dereferences it at
  // once.
  g_flash = this;
  Install(SIGSEGV, OnSegv, g_previous_segv);
  Install(SIGTRAP, OnTrap, g_previous_trap);
  Protect(pages_, pages_size_, PROT_READ);
}

FlashData::~FlashData() {
  // The watch goes first, as it points into words_. The pages are opened before the old handlers
  // return, so no write can fault into those.
  SetModuleDataWatch({});
  Protect(pages_, pages_size_, PROT_READ | PROT_WRITE);
  sigaction(SIGTRAP, &g_previous_trap, nullptr);
  sigaction(SIGSEGV, &g_previous_segv, nullptr);
  g_flash = nullptr;
}

void FlashData::SetWriteCheck(FlashWriteCheck check) {
  // Leaving the hardware-access check, the pages are still open here and pending writes can be put
  // back. Leaving the other, the data already matches and nothing is written to the closed pages.
  UndoWrites();
  const bool at_access = check == FlashWriteCheck::AtHardwareAccess;
  SetModuleDataWatch(at_access ? ModuleDataWatch{reinterpret_cast<const volatile uint64_t*>(pages_),
                                                 words_.data(), words_.size(), UndoFlashWrites}
                               : ModuleDataWatch{});
  Protect(pages_, pages_size_, at_access ? PROT_READ | PROT_WRITE : PROT_READ);
}

// Only the words of the data itself are compared: the rest of its last page belongs to nothing.
// The tolerated range's bytes are put back without a report.
void FlashData::UndoWrites() {
  if (!DataWordsDiffer(pages_, bytes_.data(), data_.size())) [[likely]] {
    return;
  }
  RestoreDataBytes(pages_, bytes_.data(), data_.size(), tolerated_offsets_, changed_);
  for (size_t offset : changed_) {
    ReportWrite(reinterpret_cast<uintptr_t>(pages_ + offset));
  }
}

bool FlashData::DropWrite(uintptr_t address) {
  const auto begin = reinterpret_cast<uintptr_t>(pages_);
  // The range is the whole pages, so a write to the padding after the data is handled and reported
  // as well.
  if (address < begin || address >= begin + pages_size_) {
    return false;
  }
  const auto tolerated = reinterpret_cast<uintptr_t>(tolerated_.data());
  if (address < tolerated || address >= tolerated + tolerated_.size()) {
    ReportWrite(address);
  }
  // All the pages are opened, which also lets a store that crosses a page boundary finish in its
  // one step.
  Protect(pages_, pages_size_, PROT_READ | PROT_WRITE);
  return true;
}

void FlashData::Reprotect() {
  // The bytes must go back while the pages are still open; after Protect this copy would fault
  // itself.
  WriteDataBytes(pages_, bytes_);
  Protect(pages_, pages_size_, PROT_READ);
}

// The trap is synchronous: it interrupts module code, never the allocator, so the report may
// build its text and reach the machine as ordinary code does.
void FlashData::ReportWrite(uintptr_t address) const {
  Dl_info info{};
  std::string name;
  if (dladdr(reinterpret_cast<void*>(address), &info) != 0 && info.dli_sname != nullptr) {
    name = info.dli_sname;
  } else {
    char offset[32];
    // An address without a symbol is named by its offset: 0x1018 in data that starts at 0x1000
    // gives peim_data+0x18.
    std::snprintf(offset, sizeof(offset), "+0x%zx",
                  static_cast<size_t>(address - reinterpret_cast<uintptr_t>(data_.data())));
    name = std::string("peim_data") + offset;
  }
  try {
    // A std::logic_error from here is printed with the variable's name and ends the process, so
    // the write does not go unnoticed.
    CurrentMachine().ReportFault(name + " written in the in-place copy of the module");
  } catch (const std::logic_error& error) {
    std::fprintf(stderr, "%s: %s written in the in-place copy of the module\n", error.what(),
                 name.c_str());
    std::abort();
  }
}

} // namespace sim
