// Whether an address names this machine's loopback interface, as the socket
// layer reads it. A pure function, safe on any thread.
#pragma once

#include <string>

namespace hox {

// An IPv4 address of 127.0.0.0/8 ("127.0.0.1", the four numbers in full) or
// the IPv6 address ::1 in any of its written forms. Host names ("localhost"),
// scoped IPv6 addresses and other text are not.
bool IsLoopbackAddress(const std::string& address);

}  // namespace hox
