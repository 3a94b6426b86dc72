/*
 * Builds the table through which the module reaches the platform's hash functions. Small templates
 * adapt each typed hash function to the untyped members of the PPI, check the pointers and answer
 * 1 for success or 0 for a bad argument. CryptoServicesDescriptor first points every slot at a
 * trap, then puts the provided members over their traps.
 */
#include "platforms/qemu/crypto/crypto_services_ppi.h"

#include "pi/crypto_services.h"
#include "pi/guids.h"
#include "platforms/qemu/crypto/sha1.h"
#include "platforms/qemu/crypto/sha2.h"
#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/debug_exit.h"

namespace qemu {
namespace {

// Treats the PPI as an array of pointer-sized slots; FillUnused relies on this to reach each
// member by position.
constexpr uint32_t MemberCount = sizeof(pi::CryptoServicesPpi) / sizeof(void*);

uint32_t Version() {
  return CryptoServicesVersion;
}

template <typename Context> uint32_t ContextSize() {
  return sizeof(Context);
}

// Start is a template argument rather than a runtime one, so each instantiation is a plain
// function whose address fits a table slot.
template <typename Context, void (*Start)(Context&)> pi::Boolean StartMember(void* context) {
  if (context == nullptr) {
    return 0;
  }
  Start(*static_cast<Context*>(context));
  return 1;
}

template <typename Context, void (*Feed)(Context&, const uint8_t*, size_t)>
pi::Boolean FeedMember(void* context, const void* data, uint32_t length) {
  // Null data is accepted with a length of zero, so feeding an empty message succeeds and leaves
  // the hash unchanged.
  if (context == nullptr || (data == nullptr && length != 0)) {
    return 0;
  }
  Feed(*static_cast<Context*>(context), static_cast<const uint8_t*>(data), length);
  return 1;
}

template <typename Context, void (*Finish)(Context&, uint8_t*)>
pi::Boolean FinishMember(void* context, uint8_t* digest) {
  if (context == nullptr || digest == nullptr) {
    return 0;
  }
  Finish(*static_cast<Context*>(context), digest);
  return 1;
}

template <uint32_t Position> void UnusedMember() {
  console::Text("qemurom: error CryptoServicesPpi member ");
  console::Dec(Position);
  console::Text(" is not provided\n");
  ExitQemu(ExitCode::PlatformError);
}

template <uint32_t Position = 0> void FillUnused(void** slots) {
  slots[Position] = reinterpret_cast<void*>(&UnusedMember<Position>);
  if constexpr (Position + 1 < MemberCount) {
    FillUnused<Position + 1>(slots);
  }
}

// Constant initialisation means that no start-up constructor has to run; the members stay null
// until CryptoServicesDescriptor fills them.
constinit pi::CryptoServicesPpi table{};
constinit pi::EFI_PEI_PPI_DESCRIPTOR descriptor{};

} // namespace

const pi::EFI_PEI_PPI_DESCRIPTOR* CryptoServicesDescriptor() {
  namespace h = hash;
  // Has to come before the assignments below, since it overwrites the whole table.
  FillUnused(reinterpret_cast<void**>(&table));
  table.Version = Version;
  table.Sha1ContextSize = ContextSize<h::Sha1Context>;
  table.Sha1Start = StartMember<h::Sha1Context, h::Sha1Start>;
  table.Sha1Feed = FeedMember<h::Sha1Context, h::Sha1Feed>;
  table.Sha1Finish = FinishMember<h::Sha1Context, h::Sha1Finish>;
  table.Sha256ContextSize = ContextSize<h::Sha256Context>;
  table.Sha256Start = StartMember<h::Sha256Context, h::Sha256Start>;
  table.Sha256Feed = FeedMember<h::Sha256Context, h::Sha256Feed>;
  table.Sha256Finish = FinishMember<h::Sha256Context, h::Sha256Finish>;
  // SHA-384 runs on the SHA-512 context and feed function; its start and finish are what differ.
  table.Sha384ContextSize = ContextSize<h::Sha512Context>;
  table.Sha384Start = StartMember<h::Sha512Context, h::Sha384Start>;
  table.Sha384Feed = FeedMember<h::Sha512Context, h::Sha512Feed>;
  table.Sha384Finish = FinishMember<h::Sha512Context, h::Sha384Finish>;
  table.Sha512ContextSize = ContextSize<h::Sha512Context>;
  table.Sha512Start = StartMember<h::Sha512Context, h::Sha512Start>;
  table.Sha512Feed = FeedMember<h::Sha512Context, h::Sha512Feed>;
  table.Sha512Finish = FinishMember<h::Sha512Context, h::Sha512Finish>;
  descriptor = {pi::EFI_PEI_PPI_DESCRIPTOR_PPI | pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                &pi::guids::CryptoServicesPpi, &table};
  return &descriptor;
}

} // namespace qemu
