// IP addresses and CIDR ranges as the web server's configuration names them
// ("192.168.1.20", "fd00::/8"). Plain values and pure functions, safe on any
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace hox {

// An address with the number of leading bits that count; an IPv4 address
// fills the first four bytes.
struct TIpNetwork {
    std::array<uint8_t, 16> Bytes{};
    int Bits = 0;
    bool V6 = false;

    // Whether the address lies in this range; an address of the other
    // family never does.
    bool Contains(const TIpNetwork& address) const;
};

// "a.b.c.d" or an IPv6 address as one address (all bits); nothing for any
// other text, a host name or a range among them.
std::optional<TIpNetwork> ParseIpAddress(std::string_view text);
// An address, or an address with "/bits" (up to 32 or 128): a range.
std::optional<TIpNetwork> ParseIpNetwork(std::string_view text);

// An IPv4 address of 127.0.0.0/8 ("127.0.0.1", the four numbers in full) or
// the IPv6 address ::1 in any of its written forms. Host names ("localhost"),
// scoped IPv6 addresses and other text are not.
bool IsLoopbackAddress(std::string_view text);

}  // namespace hox
