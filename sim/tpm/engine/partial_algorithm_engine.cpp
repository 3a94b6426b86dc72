/*
 * Stands between a caller and a fuller TPM and hides the hash algorithms not on its list. A
 * command passes through Execute, which answers a forbidden TPM2_PCR_Allocate itself, forwards
 * everything else, and rewrites successful capability answers on the way back. Messages that
 * cannot be parsed pass unchanged in both directions. The list is fixed at construction, so no
 * state changes between commands.
 */
#include "sim/tpm/engine/partial_algorithm_engine.h"

#include <algorithm>
#include <stdexcept>

#include "pi/tpm_algorithms.h"
#include "sim/tpm/engine/tpm2_wire.h"

namespace sim {

namespace {

constexpr uint32_t kCapAlgs = 0;

} // namespace

bool PartialAlgorithmEngine::Implements(uint16_t algorithm) const {
  return std::find(implemented_.begin(), implemented_.end(), algorithm) != implemented_.end();
}

std::vector<uint8_t> PartialAlgorithmEngine::Execute(uint8_t locality,
                                                     std::span<const uint8_t> command) {
  const uint32_t code = tpm2::CodeField(command);
  if (code == tpm2::kCcPcrAllocate && !AllocatesOnlyImplemented(command)) {
    return tpm2::BuildResponse(kRcHashFirstParameter);
  }
  std::vector<uint8_t> response = inner_->Execute(locality, command);
  if (code == tpm2::kCcGetCapability && tpm2::CodeField(response) == tpm2::kRcSuccess) {
    try {
      // Filtering builds a new message and only reads the old one, so the original is still whole
      // if parsing runs out of bytes.
      return FilterCapability(response);
    } catch (const std::out_of_range&) {
      return response; // not a capability this TPM filters, or not one it can read
    }
  }
  return response;
}

// The capability data without the algorithms this TPM lacks; other capabilities pass unchanged.
std::vector<uint8_t>
PartialAlgorithmEngine::FilterCapability(std::span<const uint8_t> response) const {
  tpm2::Reader in(response, tpm2::kHeaderSize);
  const uint8_t more_data = in.U8();
  const uint32_t capability = in.U32();
  if (capability != tpm2::kCapPcrs && capability != kCapAlgs) {
    return {response.begin(), response.end()};
  }
  const uint32_t count = in.U32();
  std::vector<uint8_t> entries;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t algorithm = in.U16();
    std::vector<uint8_t> rest;
    if (capability == tpm2::kCapPcrs) {
      const uint8_t size = in.U8();
      // The size byte is put back in front of the select bytes, so rest holds all that follows the
      // algorithm id in the entry.
      rest = in.Bytes(size);
      rest.insert(rest.begin(), size);
    } else {
      // An entry of TPM_CAP_ALGS is the algorithm id followed by four bytes of attributes.
      rest = in.Bytes(4);
    }
    // Only ids the lookup finds can be dropped; others, such as RSA in TPM_CAP_ALGS, stay listed
    // even though implemented_ does not name them.
    const bool hash = pi::FindAlgorithmById(algorithm) != nullptr;
    if (hash && !Implements(algorithm)) {
      continue;
    }
    ++kept;
    entries.push_back(static_cast<uint8_t>(algorithm >> 8));
    entries.push_back(static_cast<uint8_t>(algorithm));
    entries.insert(entries.end(), rest.begin(), rest.end());
  }
  // The count is the number kept, so three banks with one hidden are announced as two, and Finish
  // computes the new, shorter size.
  tpm2::Writer out(tpm2::Tag(response), tpm2::kRcSuccess);
  out.U8(more_data).U32(capability).U32(kept).Bytes(entries);
  return out.Finish();
}

// TPM2_PCR_Allocate: handle, authorization area, then the TPML_PCR_SELECTION.
bool PartialAlgorithmEngine::AllocatesOnlyImplemented(std::span<const uint8_t> command) const {
  try {
    // Skips the header and the 4-byte handle. With an empty password the authorization area is 9
    // bytes, so the bank count is read at offset 10 + 4 + 4 + 9 = 27.
    tpm2::Reader in(command, tpm2::kHeaderSize + 4);
    const uint32_t authorization = in.U32();
    in.Bytes(authorization);
    const uint32_t count = in.U32();
    for (uint32_t i = 0; i < count; ++i) {
      const uint16_t algorithm = in.U16();
      in.Bytes(in.U8());
      // Naming the algorithm is enough for a refusal, even when its select bytes are all zero.
      if (!Implements(algorithm)) {
        return false;
      }
    }
  } catch (const std::out_of_range&) {
    return true; // the inner TPM judges a malformed command
  }
  return true;
}

} // namespace sim
