// The ROM's freestanding hashes against OpenSSL: message lengths around every padding boundary of
// both block sizes, each fed whole and in uneven pieces.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <vector>

#include "platforms/qemu/crypto/sha1.h"
#include "platforms/qemu/crypto/sha2.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Feeds the message in the given piece sizes (cycled) and answers the digest.
using Hasher = std::function<Bytes(const Bytes&, const std::vector<size_t>&)>;

// Wraps one algorithm's three functions in the common Hasher shape. The sizes in pieces must
// include no zero and the list must not be empty, or the loop would stall or divide by zero.
template <typename Context, auto Start, auto Feed, auto Finish, size_t Size>
Bytes Hash(const Bytes& message, const std::vector<size_t>& pieces) {
  Context context;
  Start(context);
  size_t at = 0;
  // An empty message never reaches Feed, so its digest comes from Start and Finish alone.
  for (size_t i = 0; at < message.size(); ++i) {
    // The last piece is cut to what is left: 100 bytes under {7, 64, 3} are fed as 7, 64, 3, 7 and
    // 19.
    size_t n = std::min(pieces[i % pieces.size()], message.size() - at);
    Feed(context, message.data() + at, n);
    at += n;
  }
  Bytes digest(Size);
  Finish(context, digest.data());
  return digest;
}

Bytes OpenSsl(const EVP_MD* md, const Bytes& message) {
  Bytes digest(EVP_MD_size(md));
  unsigned length = 0;
  EXPECT_EQ(EVP_Digest(message.data(), message.size(), digest.data(), &length, md, nullptr), 1);
  return digest;
}

struct Algorithm {
  const char* name;
  const EVP_MD* (*md)();
  Hasher hasher;
};

namespace h = qemu::hash;

// SHA-384 runs on SHA-512's context and Feed; only its Start, Finish and digest size differ.
const Algorithm algorithms[] = {
    {"sha1", EVP_sha1,
     Hash<h::Sha1Context, h::Sha1Start, h::Sha1Feed, h::Sha1Finish, h::Sha1DigestSize>},
    {"sha256", EVP_sha256,
     Hash<h::Sha256Context, h::Sha256Start, h::Sha256Feed, h::Sha256Finish, h::Sha256DigestSize>},
    {"sha384", EVP_sha384,
     Hash<h::Sha512Context, h::Sha384Start, h::Sha512Feed, h::Sha384Finish, h::Sha384DigestSize>},
    {"sha512", EVP_sha512,
     Hash<h::Sha512Context, h::Sha512Start, h::Sha512Feed, h::Sha512Finish, h::Sha512DigestSize>},
};

// In 64-byte blocks, 55 bytes still leave room for the marker byte and 8-byte length, and 56 need
// another block. In 128-byte blocks with a 16-byte length, the same step lies between 111 and 112.
const size_t lengths[] = {0,   1,   3,   55,  56,  57,  63,  64,  65,   111,
                          112, 113, 119, 120, 127, 128, 129, 255, 1000, 100003};

// SIZE_MAX feeds everything at once.
const std::vector<size_t> feedings[] = {{SIZE_MAX}, {1}, {7, 64, 3}, {127, 129}};

// The second term changes every 256 bytes, so neighbouring stretches differ and a block hashed
// twice or skipped shows.
Bytes Message(size_t length) {
  Bytes message(length);
  for (size_t i = 0; i < length; ++i) {
    message[i] = static_cast<uint8_t>(i * 131 + (i >> 8) * 7 + 1);
  }
  return message;
}

TEST(RomHashes, EqualOpenSslForEveryLengthAndFeeding) {
  for (const Algorithm& algorithm : algorithms) {
    for (size_t length : lengths) {
      Bytes message = Message(length);
      Bytes expected = OpenSsl(algorithm.md(), message);
      for (const auto& pieces : feedings) {
        EXPECT_EQ(algorithm.hasher(message, pieces), expected)
            << algorithm.name << " of " << length << " bytes fed in pieces of " << pieces[0];
      }
    }
  }
}

} // namespace
