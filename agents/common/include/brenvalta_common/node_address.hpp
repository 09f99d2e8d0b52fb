#pragma once
// A broker node as the program names it.

#include <cstdint>
#include <string>

namespace brenvalta_common::amqp {

// Host and port, never credentials.
struct NodeAddress {
    std::string host;
    std::uint16_t port = 0;
    // "host:port", "[::1]:port" for an IPv6 address.
    std::string to_string() const;
    friend bool operator==(const NodeAddress&, const NodeAddress&) = default;
};

}  // namespace brenvalta_common::amqp
