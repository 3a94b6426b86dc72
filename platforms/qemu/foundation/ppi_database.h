#pragma once

// The platform's PPI database: the Foundation core's, with room for what this ROM's boot installs
// and arms.

#include "foundation/ppi_database.h"

namespace qemu {

inline constexpr uint32_t PpiCapacity = 32;
inline constexpr uint32_t NotificationCapacity = 16;

class PpiDatabase final : public foundation::FixedPpiDatabase<PpiCapacity, NotificationCapacity> {};

} // namespace qemu
