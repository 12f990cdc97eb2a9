// The loopback check on Windows: Winsock's inet_pton reads the address as
// POSIX does.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/loopback_address.h"

namespace hox {

bool IsLoopbackAddress(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace hox
