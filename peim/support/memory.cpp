/*
 * Plain byte loops for copying, filling, comparing and scanning memory, which also serve as the
 * bodies of the C memory functions in the image.
 */
#include "peim/support/memory.h"

void CopyMem(void* destination, const void* source, UINTN length) {
  auto* out = static_cast<volatile UINT8*>(destination);
  const auto* in = static_cast<const UINT8*>(source);
  if (out == in || length == 0) {
    return;
  }
  // Volatile stores keep the compiler from turning the loops back into calls of memcpy or
  // memmove, which in the image are implemented with these very helpers.
  if (reinterpret_cast<UINTN>(out) < reinterpret_cast<UINTN>(in)) {
    // With the destination below the source, ascending order reads each overlapping byte before it
    // is overwritten; the other branch descends for the same reason.
    for (UINTN i = 0; i < length; ++i) {
      out[i] = in[i];
    }
  } else {
    // i stays one above the index because an unsigned counter can't go below 0 to end the loop.
    for (UINTN i = length; i > 0; --i) {
      out[i - 1] = in[i - 1];
    }
  }
}

void SetMem(void* buffer, UINTN length, UINT8 value) {
  auto* out = static_cast<volatile UINT8*>(buffer);
  for (UINTN i = 0; i < length; ++i) {
    out[i] = value;
  }
}

void ZeroMem(void* buffer, UINTN length) { SetMem(buffer, length, 0); }

INTN CompareMem(const void* a, const void* b, UINTN length) {
  const auto* left = static_cast<const volatile UINT8*>(a);
  const auto* right = static_cast<const volatile UINT8*>(b);
  for (UINTN i = 0; i < length; ++i) {
    if (left[i] != right[i]) {
      // Widened before subtracting, so 0x01 against 0xFF gives -254 and keeps its sign.
      return static_cast<INTN>(left[i]) - static_cast<INTN>(right[i]);
    }
  }
  return 0;
}

// An empty buffer counts as zero.
bool IsZeroBuffer(const void* buffer, UINTN length) {
  const auto* bytes = static_cast<const UINT8*>(buffer);
  for (UINTN i = 0; i < length; ++i) {
    if (bytes[i] != 0) {
      return false;
    }
  }
  return true;
}

UINTN AsciiStrnLen(const CHAR8* text, UINTN maxLength) {
  UINTN length = 0;
  // The bound is tested first, so text[maxLength] is never read.
  while (length < maxLength && text[length] != 0) {
    ++length;
  }
  return length;
}
