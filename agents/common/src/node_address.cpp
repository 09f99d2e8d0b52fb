/*
 * Writes a node as host:port, bracketing a host that holds a colon, so the port stands apart.
 */
#include "brenvalta_common/node_address.hpp"

#include <fmt/format.h>

namespace brenvalta_common::amqp {

std::string NodeAddress::to_string() const {
    return host.find(':') != std::string::npos ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);
}

}  // namespace brenvalta_common::amqp
