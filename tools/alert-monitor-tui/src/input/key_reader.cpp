#include "alert_monitor_tui/input/key_reader.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <tuple>

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "alert_monitor_tui/input/raw_mode.hpp"

namespace alert_monitor_tui {

namespace asio = boost::asio;
using Terminal = asio::posix::stream_descriptor;

namespace {

// How often a job in the background looks whether the terminal is its own again.
constexpr auto kBackgroundLook = std::chrono::milliseconds(100);

asio::awaitable<void> read_keys(std::shared_ptr<Terminal> terminal, KeyReader::Deliver deliver, std::string early) {
    KeyDecoder decoder;
    for (const KeyEvent& key : decoder.feed(early)) {
        if (!co_await deliver(key)) co_return;
    }
    // A read from the background fails with EIO (SIGTTIN is held: see
    // hold_job_signals) rather than stopping the process, and the reader then
    // looks now and then whether the terminal is its own again. Looking
    // first and reading then would leave a moment for the shell to take the
    // terminal in between. What is typed meanwhile is the shell's.
    asio::steady_timer look(terminal->get_executor());
    std::array<char, 256> buffer;
    for (;;) {
        boost::system::error_code ec;
        const std::size_t n = terminal->read_some(asio::buffer(buffer), ec);
        if (ec == asio::error::would_block) {
            std::tie(ec) = co_await terminal->async_wait(Terminal::wait_read, asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;  // stop()
            continue;
        }
        // (EIO in the foreground: the terminal is gone.)
        if (ec == boost::system::errc::io_error && !in_foreground(terminal->native_handle())) {
            look.expires_after(kBackgroundLook);
            std::tie(ec) = co_await look.async_wait(asio::as_tuple(asio::use_awaitable));
            if (ec || !terminal->is_open()) co_return;  // stop()
            continue;
        }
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
    auto terminal = std::make_shared<Terminal>(std::move(executor), own);
    // Reads only take what is there; waits are the reactor's.
    boost::system::error_code ec;
    terminal->non_blocking(true, ec);
    if (ec) return types::unexpected(fmt::format("cannot read {} without waiting: {}", path, ec.message()));
    return KeyReader(std::move(terminal));
}

asio::awaitable<void> KeyReader::run(Deliver deliver, std::string early) const {
    return read_keys(terminal_, std::move(deliver), std::move(early));
}

void KeyReader::stop() const {
    boost::system::error_code ignored;
    terminal_->close(ignored);  // a read in flight ends with operation_aborted, a later one at once
}

}  // namespace alert_monitor_tui
