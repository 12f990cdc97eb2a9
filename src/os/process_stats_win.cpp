/*
 * Uses the process's working set from GetProcessMemoryInfo as its resident memory; 0 when that
 * call fails.
 */
#include "os/process_stats.h"

#include <windows.h>

#include <psapi.h>

namespace hox {

uint64_t ResidentMemoryBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return 0;
    }
    return counters.WorkingSetSize;
}

}  // namespace hox
