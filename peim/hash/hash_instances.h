// The SHA-1, SHA-256, SHA-384 and SHA-512 hash instances, which forward to CryptoServicesPpi.
#pragma once

#include "peim/hash/hash_registry.h"

// Init allocates a context of the size the crypto service states (0 when it is unavailable) and
// fails with EFI_OUT_OF_RESOURCES, storing nothing, when a context of non-zero size cannot be
// allocated. Final writes count 1, the algorithm id and the digest; the digest is all zero when
// the crypto service could not finish it.
extern const HashInstanceDescriptor Sha1Instance;
extern const HashInstanceDescriptor Sha256Instance;
extern const HashInstanceDescriptor Sha384Instance;
extern const HashInstanceDescriptor Sha512Instance;
