#pragma once
// Key events from the terminal. A thread blocks in poll()/read() on the
// terminal and queues decoded keys; the main loop looks at the queue without
// taking from it until it decides to handle a key. The terminal's file status
// flags are never touched (it stays blocking for everyone sharing it).

#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "alert_monitor_tui/key_decoder.hpp"

namespace alert_monitor_tui {

class KeyReader {
public:
    KeyReader(boost::asio::any_io_executor executor, int fd);
    ~KeyReader();  // stops and joins the reading thread
    KeyReader(const KeyReader&) = delete;
    KeyReader& operator=(const KeyReader&) = delete;

    std::optional<KeyEvent> try_next();
    // True once the terminal reported end of input or an error, and every
    // key read before was taken.
    bool finished() const;
    // Completes when a key is queued or the input has ended; takes nothing.
    boost::asio::awaitable<void> wait_ready();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace alert_monitor_tui
