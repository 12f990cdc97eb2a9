/*
 * Reads the resident page count from /proc/self/statm and converts it to bytes; 0 when the file
 * cannot be read.
 */
#include "os/process_stats.h"

#include <unistd.h>

#include <cstdio>

namespace hox {

uint64_t ResidentMemoryBytes() {
    // statm's second field: resident pages.
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) {
        return 0;
    }
    unsigned long long size = 0;
    unsigned long long resident = 0;
    const int read = std::fscanf(file, "%llu %llu", &size, &resident);
    std::fclose(file);
    const long page = sysconf(_SC_PAGESIZE);
    // With 3000 resident pages of 4096 bytes, the result is 12,288,000.
    return read == 2 && page > 0 ? resident * static_cast<uint64_t>(page) : 0;
}

}  // namespace hox
