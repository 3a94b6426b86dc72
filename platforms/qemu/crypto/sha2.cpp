/*
 * Computes SHA-256, SHA-384 and SHA-512 over data fed in pieces. Each hash follows the order
 * Start, any number of Feed calls, Finish, with the running state, the partial block and the byte
 * count held in the caller's context. SHA-256 has its own 32-bit compression with 64-byte blocks;
 * the other two share the 64-bit one with 128-byte blocks and differ in their initial state and in
 * how much of the final state they write. After Finish the context is spent and has to be started
 * again.
 */
#include "platforms/qemu/crypto/sha2.h"

#include "platforms/qemu/crypto/hash_blocks.h"

namespace qemu::hash {
namespace {

// One constant for each round, picked by the round number, so the order matters as much as the
// values: a single changed digit alters the digests.
constexpr uint32_t K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The 80 rounds of Compress512 take one entry each.
constexpr uint64_t K512[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

void Compress256(uint32_t (&state)[8], const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    w[i] = LoadBigEndian32(block + 4 * i);
  }
  // Extends the 16 message words to one word per round. Each new word uses earlier ones alone:
  // w[16] is built from w[0], w[1], w[9] and w[14]. Additions wrap at 32 bits, as the algorithm
  // requires.
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = RotateRight32(w[i - 15], 7) ^ RotateRight32(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = RotateRight32(w[i - 2], 17) ^ RotateRight32(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t v[8];
  for (int i = 0; i < 8; ++i) {
    // The rounds work on a copy because the old state is still needed for the addition at the end.
    v[i] = state[i];
  }
  for (int i = 0; i < 64; ++i) {
    uint32_t s1 = RotateRight32(v[4], 6) ^ RotateRight32(v[4], 11) ^ RotateRight32(v[4], 25);
    uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
    // Both sums have to be formed before the shift below, while v[7] and the other words still
    // hold this round's input.
    uint32_t t1 = v[7] + s1 + ch + K256[i] + w[i];
    uint32_t s0 = RotateRight32(v[0], 2) ^ RotateRight32(v[0], 13) ^ RotateRight32(v[0], 22);
    uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    uint32_t t2 = s0 + maj;
    // Moves every word up one place, going down from 7 so that no word is overwritten before it
    // has been copied.
    for (int j = 7; j > 0; --j) {
      v[j] = v[j - 1];
    }
    // After the shift v[4] holds the former v[3], so this adds t1 to the old fourth word. v[0]
    // still has its old value, already copied to v[1], and is replaced last.
    v[4] += t1;
    v[0] = t1 + t2;
  }
  for (int i = 0; i < 8; ++i) {
    // Adding the block's result to the state it started from chains the blocks together.
    state[i] += v[i];
  }
}

// Has the same structure as Compress256, but with 64-bit words, 80 rounds and its own rotation and
// shift distances, so the two cannot share their sigma steps.
void Compress512(uint64_t (&state)[8], const uint8_t* block) {
  uint64_t w[80];
  for (int i = 0; i < 16; ++i) {
    w[i] = LoadBigEndian64(block + 8 * i);
  }
  for (int i = 16; i < 80; ++i) {
    uint64_t s0 = RotateRight64<1>(w[i - 15]) ^ RotateRight64<8>(w[i - 15]) ^ (w[i - 15] >> 7);
    uint64_t s1 = RotateRight64<19>(w[i - 2]) ^ RotateRight64<61>(w[i - 2]) ^ (w[i - 2] >> 6);
    // Unsigned 64-bit addition wraps, which supplies the modulo 2^64 arithmetic the schedule
    // needs.
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint64_t v[8];
  for (int i = 0; i < 8; ++i) {
    v[i] = state[i];
  }
  for (int i = 0; i < 80; ++i) {
    uint64_t s1 = RotateRight64<14>(v[4]) ^ RotateRight64<18>(v[4]) ^ RotateRight64<41>(v[4]);
    uint64_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
    uint64_t t1 = v[7] + s1 + ch + K512[i] + w[i];
    uint64_t s0 = RotateRight64<28>(v[0]) ^ RotateRight64<34>(v[0]) ^ RotateRight64<39>(v[0]);
    uint64_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    uint64_t t2 = s0 + maj;
    for (int j = 7; j > 0; --j) {
      v[j] = v[j - 1];
    }
    // As in Compress256, v[4] is the old v[3] by now, so the shift has to stay ahead of these two
    // assignments.
    v[4] += t1;
    v[0] = t1 + t2;
  }
  for (int i = 0; i < 8; ++i) {
    state[i] += v[i];
  }
}

// Resets the count and the buffer fill along with the state; Block needs no clearing, because
// bytes beyond Used are written before they are compressed.
void Start512(Sha512Context& context, const uint64_t (&initial)[8]) {
  for (int i = 0; i < 8; ++i) {
    context.State[i] = initial[i];
  }
  context.Length = 0;
  context.Used = 0;
}

void Finish512(Sha512Context& context, uint8_t* digest, uint32_t words) {
  // The length field takes 16 bytes, so a last block holding 111 bytes still has room for the 0x80
  // byte and the length, while 112 bytes force a second block.
  PadFinalBlocks<128, 16>(context.Block, context.Used, context.Length,
                          [&](const uint8_t* block) { Compress512(context.State, block); });
  // Writes the leading words of the state, so digest must have room for 8 * words bytes.
  for (uint32_t i = 0; i < words; ++i) {
    StoreBigEndian64(digest + 8 * i, context.State[i]);
  }
}

} // namespace

void Sha256Start(Sha256Context& context) {
  constexpr uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  for (int i = 0; i < 8; ++i) {
    context.State[i] = initial[i];
  }
  context.Length = 0;
  context.Used = 0;
}

void Sha256Feed(Sha256Context& context, const uint8_t* data, size_t length) {
  FeedBlocks<64>(context.Block, context.Used, context.Length, data, length,
                 [&](const uint8_t* block) { Compress256(context.State, block); });
}

void Sha256Finish(Sha256Context& context, uint8_t* digest) {
  // With an 8-byte length field, 55 leftover bytes fit one final block and 56 need two.
  PadFinalBlocks<64, 8>(context.Block, context.Used, context.Length,
                        [&](const uint8_t* block) { Compress256(context.State, block); });
  for (int i = 0; i < 8; ++i) {
    StoreBigEndian32(digest + 4 * i, context.State[i]);
  }
}

void Sha384Start(Sha512Context& context) {
  // A different initial state keeps a SHA-384 digest from being a mere prefix of the SHA-512
  // digest of the same message.
  constexpr uint64_t initial[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                   0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                   0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
  Start512(context, initial);
}

void Sha384Finish(Sha512Context& context, uint8_t* digest) {
  // The digest is 48 bytes, giving 48 / 8 = 6 words; the last two words of the state are not
  // written.
  Finish512(context, digest, Sha384DigestSize / 8);
}

void Sha512Start(Sha512Context& context) {
  constexpr uint64_t initial[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                   0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                   0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  Start512(context, initial);
}

void Sha512Feed(Sha512Context& context, const uint8_t* data, size_t length) {
  // Serves SHA-384 as well, since nothing in the feeding depends on which start function set the
  // state.
  FeedBlocks<128>(context.Block, context.Used, context.Length, data, length,
                  [&](const uint8_t* block) { Compress512(context.State, block); });
}

void Sha512Finish(Sha512Context& context, uint8_t* digest) {
  // 64 / 8 = 8 words, the whole state.
  Finish512(context, digest, Sha512DigestSize / 8);
}

} // namespace qemu::hash
