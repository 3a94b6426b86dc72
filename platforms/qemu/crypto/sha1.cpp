/*
 * Computes SHA-1 over data fed in pieces of any size. Start sets the state, Feed compresses each
 * full 64-byte block and keeps the remainder in the context, and Finish pads and writes the
 * 20-byte digest.
 */
#include "platforms/qemu/crypto/sha1.h"

#include "platforms/qemu/crypto/hash_blocks.h"

namespace qemu::hash {
namespace {

void Compress(uint32_t (&state)[5], const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    w[i] = LoadBigEndian32(block + 4 * i);
  }
  for (int i = 16; i < 80; ++i) {
    // Each word depends on earlier ones alone, so a single ascending pass fills the schedule:
    // w[16] comes from w[13], w[8], w[2] and w[0].
    w[i] = RotateLeft32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t t = RotateLeft32(a, 5) + f + e + k + w[i];
    // The order matters: each variable takes its neighbour's old value before that neighbour is
    // overwritten, and t is computed beforehand from all five.
    e = d;
    d = c;
    c = RotateLeft32(b, 30);
    b = a;
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

} // namespace

void Sha1Start(Sha1Context& context) {
  context.State[0] = 0x67452301;
  context.State[1] = 0xEFCDAB89;
  context.State[2] = 0x98BADCFE;
  context.State[3] = 0x10325476;
  context.State[4] = 0xC3D2E1F0;
  context.Length = 0;
  context.Used = 0;
}

void Sha1Feed(Sha1Context& context, const uint8_t* data, size_t length) {
  FeedBlocks<64>(context.Block, context.Used, context.Length, data, length,
                 [&](const uint8_t* block) { Compress(context.State, block); });
}

void Sha1Finish(Sha1Context& context, uint8_t* digest) {
  // Padding runs through the same state, so the context is spent afterwards and needs Sha1Start
  // before another message.
  PadFinalBlocks<64, 8>(context.Block, context.Used, context.Length,
                        [&](const uint8_t* block) { Compress(context.State, block); });
  for (int i = 0; i < 5; ++i) {
    StoreBigEndian32(digest + 4 * i, context.State[i]);
  }
}

} // namespace qemu::hash
