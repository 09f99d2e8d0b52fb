/*
 * Splits a WebSocket URL into what a connection needs and puts host and port together again for
 * the Host header and for display. parse_ws_url works from left to right: scheme, fragment,
 * authority, then host and port, and it returns an error text at the first part it refuses. The
 * host is stored without brackets, so both formatting methods recognise IPv6 by a colon in it.
 */
#include "roads/websocket/url.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

namespace alert_monitor_core {

namespace {

bool iequals(std::string_view a, std::string_view b) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char may hold.
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

std::uint16_t default_port(bool secure) { return secure ? 443 : 80; }

bool is_ipv6_literal(std::string_view host) {
    // inet_pton needs a terminated string, which a view into the URL is not, hence the copy.
    in6_addr address{};
    return ::inet_pton(AF_INET6, std::string(host).c_str(), &address) == 1;
}

}  // namespace

std::string WsUrl::host_header() const {
    std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    // Host "::1" on secure port 8443 gives "[::1]:8443"; on port 443 it gives just "[::1]".
    if (port != default_port(secure)) h += fmt::format(":{}", port);
    return h;
}

std::string WsUrl::address() const {
    if (host.find(':') != std::string::npos) return fmt::format("[{}]:{}", host, port);
    return fmt::format("{}:{}", host, port);
}

types::Result<WsUrl, std::string> parse_ws_url(std::string_view url) {
    using types::unexpected;
    WsUrl out;

    auto scheme_end = url.find("://");
    // The query is left out of the error text, as it may carry the key.
    if (scheme_end == std::string_view::npos)
        return unexpected(fmt::format("invalid WebSocket URL (no scheme): {}", url_without_query(url)));
    auto scheme = url.substr(0, scheme_end);
    if (iequals(scheme, "wss")) {
        out.secure = true;
    } else if (!iequals(scheme, "ws")) {
        return unexpected(fmt::format("unsupported URL scheme: {}", scheme));
    }

    auto rest = url.substr(scheme_end + 3);
    // A fragment is not sent to a server. Without a '#', find gives npos and substr keeps
    // everything.
    rest = rest.substr(0, rest.find('#'));
    auto authority_end = rest.find_first_of("/?");
    auto authority = rest.substr(0, authority_end);
    auto target = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);

    // Only the authority is searched, so an '@' in the path or query is accepted.
    if (authority.find('@') != std::string_view::npos)
        return unexpected(std::string("user information in a WebSocket URL is not supported"));

    std::string_view host;
    std::string_view port_text;
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return unexpected(std::string("invalid WebSocket URL: unterminated IPv6 address"));
        host = authority.substr(1, close - 1);
        // Brackets are for IPv6 alone: "[localhost]" is refused here, and so is "[]".
        if (!is_ipv6_literal(host))
            return unexpected(fmt::format("invalid WebSocket URL: not an IPv6 address: [{}]", host));
        auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return unexpected(std::string("invalid WebSocket URL: junk after IPv6 address"));
            port_text = after.substr(1);
        }
    } else {
        auto colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
        if (port_text.find(':') != std::string_view::npos)
            return unexpected(std::string("invalid WebSocket URL: an IPv6 address must be in brackets"));
    }
    if (host.empty()) return unexpected(std::string("invalid WebSocket URL: empty host"));
    out.host = std::string(host);

    out.port = default_port(out.secure);
    if (!port_text.empty()) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
        // from_chars stops at the first character that is not a digit, so "80x" is caught by
        // `end`; a number too big for unsigned is caught by `ec`. The range check must precede the
        // narrowing below, which would turn 65616 into 80.
        if (ec != std::errc{} || end != port_text.data() + port_text.size() || value == 0 || value > 65535)
            return unexpected(fmt::format("invalid port in WebSocket URL: {}", port_text));
        out.port = static_cast<std::uint16_t>(value);
    }

    // The target must begin with a slash: "" becomes "/" and "?a=1" becomes "/?a=1".
    out.target = target.starts_with('/') ? std::string(target) : "/" + std::string(target);
    return out;
}

std::string_view url_without_query(std::string_view url) { return url.substr(0, url.find('?')); }

}  // namespace alert_monitor_core
