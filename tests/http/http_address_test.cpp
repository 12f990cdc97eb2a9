// Addresses as the configuration and the bridge name them.
#include "http/http_address.h"

#include <gtest/gtest.h>

namespace hox {
namespace {

TEST(LoopbackAddress, NumericLoopbackAddressesOnly) {
    struct TCase {
        const char* Address;
        bool Loopback;
    };
    const TCase cases[] = {
        {"127.0.0.1", true},
        {"127.255.255.254", true},
        {"127.0.0.0", true},
        {"::1", true},
        {"0:0:0:0:0:0:0:1", true},
        {"126.255.255.255", false},
        {"128.0.0.1", false},
        {"0.0.0.0", false},
        {"::", false},
        {"::ffff:127.0.0.1", false},
        {"127.1", false},
        {"127.0.0.01", false},
        {"::1%lo", false},
        {"localhost", false},
        {"", false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(IsLoopbackAddress(c.Address), c.Loopback) << c.Address;
    }
}

}  // namespace
}  // namespace hox
