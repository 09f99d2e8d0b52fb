#pragma once
// The two streams a WebSocket connection runs on, plain and TLS.
//
// Their teardown does not wait for the server to end TCP after the closing
// handshake or a failed connection's Close, as the library's own does: a
// server that breaks the protocol and never answers our Close would keep the
// connection until a timer gave up on it, and that timer's error would hide
// the real cause. (Failing a connection is "send Close, then close TCP" by
// RFC 6455 7.1.7.) Plain TCP is closed at once; TLS first sends its
// close_notify and waits a moment for the server's, then closes either way.

#include <chrono>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "roads/websocket/read_ahead.hpp"

namespace alert_monitor_core {

// How long a TLS teardown waits for the server's close_notify.
inline constexpr std::chrono::milliseconds kCloseNotifyWait{500};

template <class Next>
class QuickTeardown : public Next {
public:
    using Next::Next;

    friend void teardown(boost::beast::role_type, QuickTeardown& stream, boost::beast::error_code& ec) {
        close_now(stream);
        ec = {};
    }

    template <class Handler>
    friend void async_teardown(boost::beast::role_type, QuickTeardown& stream, Handler&& handler) {
        if constexpr (requires { stream.native_handle(); }) {  // TLS
            boost::beast::get_lowest_layer(stream).expires_after(kCloseNotifyWait);
            stream.async_shutdown([&stream, handler = std::forward<Handler>(handler)](boost::beast::error_code) mutable {
                close_now(stream);
                std::move(handler)(boost::beast::error_code{});
            });
        } else {
            close_now(stream);
            boost::asio::post(stream.get_executor(), boost::beast::bind_front_handler(std::forward<Handler>(handler),
                                                                                      boost::beast::error_code{}));
        }
    }

private:
    static void close_now(QuickTeardown& stream) {
        auto& socket = boost::beast::get_lowest_layer(stream).socket();
        boost::beast::error_code ignored;
        socket.shutdown(boost::asio::socket_base::shutdown_send, ignored);
        socket.close(ignored);
    }
};

using PlainWsStream = boost::beast::websocket::stream<ReadAhead<QuickTeardown<boost::beast::tcp_stream>>>;
using TlsWsStream =
    boost::beast::websocket::stream<ReadAhead<QuickTeardown<boost::asio::ssl::stream<boost::beast::tcp_stream>>>>;

}  // namespace alert_monitor_core
