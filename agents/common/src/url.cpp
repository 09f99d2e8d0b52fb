#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <amqp.h>
#include <fmt/format.h>

#include "brenvalta_common/rabbitmq.hpp"

namespace brenvalta_common {

std::string mask_url_password(std::string_view url) {
    std::string masked(url);
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return masked;
    // The authority runs from after "://" to the first '/', '?' or '#'; the
    // user information is everything before its last '@', and the password
    // is what follows the first ':' of the user information.
    const std::size_t authority_begin = scheme_end + 3;
    const std::size_t authority_end = std::min(url.find_first_of("/?#", authority_begin), url.size());
    const std::string_view authority = url.substr(authority_begin, authority_end - authority_begin);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return masked;
    const std::size_t colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos || colon + 1 == at) return masked;
    masked.replace(authority_begin + colon + 1, at - colon - 1, "****");
    return masked;
}

std::vector<std::string> split_node_urls(std::string_view urls) {
    std::vector<std::string> nodes;
    for (;;) {
        const std::size_t comma = urls.find(',');
        std::string_view node = urls.substr(0, comma);
        const std::size_t first = node.find_first_not_of(" \t");
        node = first == std::string_view::npos ? std::string_view{}
                                               : node.substr(first, node.find_last_not_of(" \t") - first + 1);
        nodes.emplace_back(node);
        if (comma == std::string_view::npos) return nodes;
        urls.remove_prefix(comma + 1);
    }
}

std::string mask_node_urls(std::string_view urls) {
    std::string shown;
    for (const auto& node : split_node_urls(urls)) {
        if (!shown.empty()) shown += ", ";
        shown += mask_url_password(node);
    }
    return shown;
}

std::string node_address(std::string_view uri) {
    std::string buffer(uri);  // amqp_parse_url writes into its argument
    amqp_connection_info info;
    if (amqp_parse_url(buffer.data(), &info) != AMQP_STATUS_OK) return {};
    const std::string_view host = info.host;
    if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, info.port);
    return fmt::format("{}:{}", host, info.port);
}

}  // namespace brenvalta_common
