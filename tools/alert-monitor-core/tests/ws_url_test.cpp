/*
 * Checks how a WebSocket URL is split into connection parts, which URLs are refused, and how a URL
 * is shortened for logging. The first two tests feed tables of URLs to parse_ws_url, whose result
 * holds either the parts or an error text. The tests share no state, so a new case is just another
 * table row.
 */
#include "roads/websocket/url.hpp"

#include <gtest/gtest.h>

using namespace alert_monitor_core;

TEST(WsUrl, SplitsUrlsIntoWhatTheConnectionNeeds) {
    struct Case {
        const char* url;
        bool secure;
        const char* host;
        // Expected even when the URL names no port: 80 for ws, 443 for wss.
        unsigned port;
        const char* target;
        // Differs from host in two ways: an IPv6 address keeps its brackets, and a port is added
        // only if it is not the scheme's default. So ws on 9000 gives "[::1]:9000", while wss with
        // an explicit :443 gives the bare name.
        const char* host_header;
    };
    for (const auto& c : {
             Case{"ws://127.0.0.1:8080/alerts?api_key=k", false, "127.0.0.1", 8080, "/alerts?api_key=k",
                  "127.0.0.1:8080"},
             Case{"wss://alerts.example.com/ws", true, "alerts.example.com", 443, "/ws", "alerts.example.com"},
             Case{"ws://example.com", false, "example.com", 80, "/", "example.com"},
             Case{"ws://example.com?api_key=k", false, "example.com", 80, "/?api_key=k", "example.com"},
             Case{"WSS://example.com:443/#frag", true, "example.com", 443, "/", "example.com"},
             Case{"ws://[::1]:9000/x", false, "::1", 9000, "/x", "[::1]:9000"},
             Case{"wss://[2001:db8::2]/", true, "2001:db8::2", 443, "/", "[2001:db8::2]"},
         }) {
        SCOPED_TRACE(c.url);
        auto url = parse_ws_url(c.url);
        // Must be an ASSERT, as the lines below dereference the result; a failure here also skips
        // the remaining cases.
        ASSERT_TRUE(url) << url.error();
        EXPECT_EQ(url->secure, c.secure);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        // Always starts with a slash, so "?api_key=k" straight after the host becomes
        // "/?api_key=k"; a fragment is dropped.
        EXPECT_EQ(url->target, c.target);
        EXPECT_EQ(url->host_header(), c.host_header);
    }
}

TEST(WsUrl, RejectsWhatCannotBeConnectedTo) {
    const struct {
        const char* url;
        const char* error;
    } cases[] = {
        {"http://example.com/", "unsupported URL scheme: http"},
        {"example.com/ws", "invalid WebSocket URL (no scheme): example.com/ws"},
        {"ws://", "invalid WebSocket URL: empty host"},
        {"ws:///path", "invalid WebSocket URL: empty host"},
        {"wss://host:0", "invalid port in WebSocket URL: 0"},
        {"ws://host:65536/", "invalid port in WebSocket URL: 65536"},
        {"ws://host:80x/", "invalid port in WebSocket URL: 80x"},
        {"ws://[::1", "invalid WebSocket URL: unterminated IPv6 address"},
        {"ws://[::1/", "invalid WebSocket URL: unterminated IPv6 address"},
        {"ws://[::g]:80/", "invalid WebSocket URL: not an IPv6 address: [::g]"},
        {"ws://[example.com]/", "invalid WebSocket URL: not an IPv6 address: [example.com]"},
        {"ws://::1:8080/", "invalid WebSocket URL: an IPv6 address must be in brackets"},
        {"ws://user:pw@host/", "user information in a WebSocket URL is not supported"},
    };
    for (const auto& c : cases) {
        auto url = parse_ws_url(c.url);
        ASSERT_FALSE(url) << c.url;
        // The whole text is compared, so rewording a message in the parser means changing its row
        // here.
        EXPECT_EQ(url.error(), c.error) << c.url;
    }
}

TEST(WsUrl, LoggedFormStopsBeforeTheQuery) {
    // The cut takes the question mark too, which keeps the API key out of the result.
    EXPECT_EQ(url_without_query("wss://h/ws?api_key=secret&x=1"), "wss://h/ws");
    EXPECT_EQ(url_without_query("ws://h:1/a"), "ws://h:1/a");
}
