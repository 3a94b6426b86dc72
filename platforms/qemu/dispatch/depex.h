#pragma once

// Evaluation of a PEIM's dependency expression against the installed PPIs.

#include <stdint.h>

namespace qemu {

class PpiDatabase;

enum class DepexResult : uint8_t { Satisfied, Unsatisfied, Malformed };

DepexResult EvaluateDepex(const uint8_t* depex, uint32_t size, const PpiDatabase& ppis);

} // namespace qemu
