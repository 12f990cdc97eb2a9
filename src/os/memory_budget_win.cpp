/*
 * Reports the machine's total physical memory from GlobalMemoryStatusEx, or 0 when the call fails.
 */
#include <windows.h>

#include "os/memory_budget.h"

namespace hox {

uint64_t PhysicalMemoryBytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
        return 0;
    }
    return status.ullTotalPhys;
}

}  // namespace hox
