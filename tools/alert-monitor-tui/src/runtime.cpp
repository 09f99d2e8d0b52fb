/*
 * Runs the coroutine on a Boost.Asio context with one worker per hardware thread, the caller
 * included, and returns its result as the exit status. However the coroutine ends, its completion
 * handler stops the context, which lets every worker return from run() even if other work is still
 * pending there.
 */
#include "alert_monitor_tui/runtime.hpp"

#include <exception>
#include <iostream>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "alert_monitor_core/error_chain.hpp"

namespace alert_monitor_tui {

using alert_monitor_core::ErrorChain;

int run_on_runtime(std::function<boost::asio::awaitable<int>()> main_task) {
    // hardware_concurrency() may return 0; the caller alone then does the work.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    boost::asio::io_context io(static_cast<int>(workers));

    int status = 1;
    boost::asio::co_spawn(io, main_task(), [&](std::exception_ptr failure, int result) {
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
        io.stop();
    });

    // The calling thread is one of the workers.
    std::vector<std::thread> threads;
    try {
        for (unsigned i = 1; i < workers; ++i) threads.emplace_back([&io] { io.run(); });
    } catch (const std::system_error& e) {
        // Threads already started must be stopped and joined: destroying a joinable std::thread
        // ends the process.
        io.stop();
        for (auto& t : threads) t.join();
        std::cerr << ErrorChain(e.what()).context("Failed building the Runtime").render();
        return 1;
    }
    io.run();
    for (auto& t : threads) t.join();
    return status;
}

}  // namespace alert_monitor_tui
