// Figures of a process from /proc for benchmarks. Header only.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace hox::bench {

// The resident memory of process pid ("self" when 0) in MB; 0 when unknown.
inline double ResidentMegabytes(pid_t pid = 0) {
    std::ifstream status("/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) +
                         "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
    }
    return 0;
}

}  // namespace hox::bench
