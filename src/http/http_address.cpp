/*
 * Turns address text into a TIpNetwork, which is a byte array, a V6 flag and a prefix length in
 * Bits. ParseIpAddress gives a full-length address, and ParseIpNetwork narrows Bits from an
 * "address/bits" suffix. Contains then compares prefixes, and IsLoopbackAddress checks for
 * loopback addresses.
 */
#include "http/http_address.h"

#include <algorithm>
#include <string>

#include <boost/asio/ip/address.hpp>

namespace hox {

bool TIpNetwork::Contains(const TIpNetwork& address) const {
    if (address.V6 != V6) {
        return false;
    }
    // Bits 20 gives whole 2 and rest 4, so the mask is 0xFF00 >> 4, cut to a byte, which is 0xF0.
    const int whole = Bits / 8;
    if (!std::equal(Bytes.begin(), Bytes.begin() + whole, address.Bytes.begin())) {
        return false;
    }
    const int rest = Bits % 8;
    const uint8_t mask = static_cast<uint8_t>(0xFF00 >> rest);
    // Testing rest == 0 first keeps Bytes[whole] from being read when Bits is 128 and whole is 16.
    return rest == 0 || (address.Bytes[whole] & mask) == (Bytes[whole] & mask);
}

std::optional<TIpNetwork> ParseIpAddress(std::string_view text) {
    boost::system::error_code ec;
    const boost::asio::ip::address address = boost::asio::ip::make_address(std::string(text), ec);
    if (ec) {
        return std::nullopt;
    }
    TIpNetwork network;
    network.V6 = address.is_v6();
    if (network.V6) {
        network.Bytes = address.to_v6().to_bytes();
        network.Bits = 128;
    } else {
        const auto v4 = address.to_v4().to_bytes();
        std::copy(v4.begin(), v4.end(), network.Bytes.begin());
        network.Bits = 32;
    }
    return network;
}

std::optional<TIpNetwork> ParseIpNetwork(std::string_view text) {
    const size_t slash = text.find('/');
    std::optional<TIpNetwork> network = ParseIpAddress(text.substr(0, slash));
    // Without a slash, substr(0, npos) is the whole text and the full-length address comes back.
    if (!network || slash == std::string_view::npos) {
        return network;
    }
    const std::string_view bits = text.substr(slash + 1);
    if (bits.empty() || bits.size() > 3 ||
        !std::all_of(bits.begin(), bits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int count = std::stoi(std::string(bits));
    if (count > network->Bits) {
        return std::nullopt;
    }
    network->Bits = count;
    return network;
}

bool IsLoopbackAddress(std::string_view text) {
    // A scope names an interface, which the bridge's loopback rule does not.
    if (text.find('%') != std::string_view::npos) {
        return false;
    }
    const std::optional<TIpNetwork> address = ParseIpAddress(text);
    if (!address) {
        return false;
    }
    if (!address->V6) {
        return address->Bytes[0] == 127;
    }
    constexpr std::array<uint8_t, 16> kLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return address->Bytes == kLoopback;
}

}  // namespace hox
