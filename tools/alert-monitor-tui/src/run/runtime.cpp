#include "alert_monitor_tui/run/runtime.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <system_error>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "alert_monitor_core/error_chain.hpp"

namespace alert_monitor_tui {

using alert_monitor_core::ErrorChain;

namespace {

[[noreturn]] void end_process(int status, const std::function<void()>& at_end) {
    if (at_end) at_end();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

void run_on_runtime(std::function<boost::asio::awaitable<int>()> main_task, std::function<void()> at_end) {
    // One worker, the calling thread: an alert then goes from the broker's
    // driver thread to the screen with a single hand-off, where a second
    // worker would be woken for each handler the first posts. Work that may
    // block has a thread of its own (each broker connection's driver, the
    // terminal writer). Never destroyed: see the header.
    boost::asio::io_context* io = nullptr;
    try {
        io = new boost::asio::io_context(1);
    } catch (const std::system_error& e) {  // no epoll or eventfd to be had
        std::cerr << ErrorChain(e.what()).context("Failed building the Runtime").render();
        end_process(1, at_end);
    }

    int status = 1;
    boost::asio::co_spawn(*io, main_task(), [&](std::exception_ptr failure, int result) {
        status = result;
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                std::cerr << ErrorChain(e.what()).render();
            } catch (...) {
                std::cerr << ErrorChain("unknown failure").render();
            }
            status = 1;
        }
        io->stop();
    });
    io->run();
    end_process(status, at_end);
}

}  // namespace alert_monitor_tui
