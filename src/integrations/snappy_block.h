// The snappy block format, which Prometheus remote write bodies are
// compressed with. Through Debian's libsnappy; a build without it (Windows)
// has no forwarding at all. Pure functions, safe on any thread.
#pragma once

#include <string>

namespace hox {

// Whether this build can forward samples (it has snappy).
bool ForwardAvailable();

// The input compressed as one snappy block; EError in a build without snappy.
std::string SnappyCompress(const std::string& input);

}  // namespace hox
