#include "alert_monitor_tui/input/key_reader.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace alert_monitor_tui {

namespace asio = boost::asio;
using Terminal = asio::posix::stream_descriptor;

namespace {

asio::awaitable<void> read_keys(std::shared_ptr<Terminal> terminal, KeyReader::Deliver deliver, std::string early) {
    KeyDecoder decoder;
    for (const KeyEvent& key : decoder.feed(early)) {
        if (!co_await deliver(key)) co_return;
    }
    std::array<char, 256> buffer;
    for (;;) {
        auto [ec, n] = co_await terminal->async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        if (ec) co_return;  // end of input, a read error, or stop()
        for (const KeyEvent& key : decoder.feed(std::string_view(buffer.data(), n))) {
            if (!co_await deliver(key)) co_return;
        }
    }
}

}  // namespace

types::Result<KeyReader, std::string> KeyReader::open(asio::any_io_executor executor, int fd) {
    const std::string path = fmt::format("/proc/self/fd/{}", fd);
    const int own = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0) return types::unexpected(fmt::format("cannot open {}: {}", path, std::strerror(errno)));
    return KeyReader(std::make_shared<Terminal>(std::move(executor), own));
}

asio::awaitable<void> KeyReader::run(Deliver deliver, std::string early) const {
    return read_keys(terminal_, std::move(deliver), std::move(early));
}

void KeyReader::stop() const {
    boost::system::error_code ignored;
    terminal_->close(ignored);  // a read in flight ends with operation_aborted, a later one at once
}

}  // namespace alert_monitor_tui
