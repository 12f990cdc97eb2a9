/*
 * Without snappy, forwarding reports unavailable and every compression call throws EError,
 * whatever its input.
 */
#include "integrations/snappy_block.h"
#include "os/errors.h"

namespace hox {

bool ForwardAvailable() {
    return false;
}

std::string SnappyCompress(const std::string&) {
    throw EError("this build has no snappy compression");
}

}  // namespace hox
