// Figures about the running process for its health metrics. Any thread.
#pragma once

#include <cstdint>

namespace hox {

// The bytes of the process's memory that are resident in RAM; 0 when the
// system does not say.
uint64_t ResidentMemoryBytes();

}  // namespace hox
