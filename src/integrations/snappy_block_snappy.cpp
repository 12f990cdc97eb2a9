/*
 * Forwarding is available; compression hands the whole input to libsnappy as one block.
 */
#include <snappy.h>

#include "integrations/snappy_block.h"

namespace hox {

bool ForwardAvailable() {
    return true;
}

std::string SnappyCompress(const std::string& input) {
    std::string out;
    snappy::Compress(input.data(), input.size(), &out);
    return out;
}

}  // namespace hox
