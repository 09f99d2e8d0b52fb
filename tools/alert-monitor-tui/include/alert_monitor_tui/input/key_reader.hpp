#pragma once
// Key events from the terminal, read on the caller's executor like every
// other input of the loop: no thread, no hand-over between threads.
//
// The terminal is read through an open file description of its own, made
// non-blocking. Standard input usually shares its description with standard
// output (the shell opened the terminal once), and the writer's blocking
// writes must not start failing with EAGAIN because the reader wanted to
// wait in the reactor.

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "alert_monitor_tui/input/key_decoder.hpp"
#include "types/result.hpp"

namespace alert_monitor_tui {

class KeyReader {
public:
    // Takes one key; false when nobody takes keys any more.
    using Deliver = std::function<boost::asio::awaitable<bool>(KeyEvent)>;

    // Opens the terminal (or pipe, or file) that `fd` reads from anew. The
    // error says why it cannot be read this way (a socket, for one).
    static types::Result<KeyReader, std::string> open(boost::asio::any_io_executor executor, int fd);

    // Reads, decodes and delivers every key in order, waiting while a
    // delivery waits, until the end of input, a read error, a refused
    // delivery or stop(). The task owns what it reads from: the reader may go
    // before the task has seen its stop.
    // In the background it reads nothing until the terminal is its own
    // again; the thread must hold SIGTTIN for that (hold_job_signals).
    // `early`: bytes read from the terminal before, decoded first.
    boost::asio::awaitable<void> run(Deliver deliver, std::string early = {}) const;

    // Ends run() at its next turn; keys not yet read stay unread.
    void stop() const;

private:
    explicit KeyReader(std::shared_ptr<boost::asio::posix::stream_descriptor> terminal)
        : terminal_(std::move(terminal)) {}
    std::shared_ptr<boost::asio::posix::stream_descriptor> terminal_;
};

}  // namespace alert_monitor_tui
