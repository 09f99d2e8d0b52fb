// What one alert costs the machine before any parsing or drawing, for the
// shape the broker road has: a driver thread woken by the socket hands the
// alert to the loop thread, which wakes and writes one frame to a terminal.
//
// A feeder thread stands in for the socket: every 2 ms (500 a second) it
// wakes the "driver" through an eventfd. Measured as CPU time of the thread
// itself (RUSAGE_THREAD), per cycle, over 3,000 cycles:
//   - driver, woken and going back to sleep (the bare client's cycle,
//     less its reading and acknowledging): the baseline;
//   - driver that also wakes the loop thread through an eventfd (the hand-off);
//   - loop thread, woken by the driver;
//   - loop thread, woken, writing a frame of FRAME bytes (default 6882, the
//     20-row table at 120 columns) to a pseudo-terminal that another thread reads.
// Each is printed with its ratio to the baseline.
//
//   handoff_floor_bench [FRAME]

#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr int kCycles = 3000;
constexpr long kPeriodNs = 2'000'000;

double thread_cpu_us() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

void signal_fd(int fd) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
}

// Sleeps in poll until `fd` fires, then takes one signal from it.
void wait_fd(int fd) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, -1);
    std::uint64_t taken;
    [[maybe_unused]] auto n = ::read(fd, &taken, sizeof taken);
}

struct Result {
    double driver_us = 0;
    double loop_us = 0;
};

// One run: the feeder wakes the driver kCycles times; with `hand_off` the
// driver wakes the loop, which writes `frame` to the terminal when it is not empty.
Result run(bool hand_off, const std::string& frame, int terminal) {
    const int driver_fd = ::eventfd(0, EFD_CLOEXEC | EFD_SEMAPHORE);  // one wake-up per signal
    const int loop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_SEMAPHORE);  // one wake-up per signal
    Result result;
    std::thread loop([&] {
        const double before = thread_cpu_us();
        for (int i = 0; i < kCycles; ++i) {
            wait_fd(loop_fd);
            if (!frame.empty()) [[maybe_unused]] auto n = ::write(terminal, frame.data(), frame.size());
        }
        result.loop_us = (thread_cpu_us() - before) / kCycles;
    });
    std::thread driver([&] {
        const double before = thread_cpu_us();
        for (int i = 0; i < kCycles; ++i) {
            wait_fd(driver_fd);
            if (hand_off) signal_fd(loop_fd);
        }
        result.driver_us = (thread_cpu_us() - before) / kCycles;
    });
    timespec due{};
    ::clock_gettime(CLOCK_MONOTONIC, &due);
    for (int i = 0; i < kCycles; ++i) {
        due.tv_nsec += kPeriodNs;
        if (due.tv_nsec >= 1'000'000'000) {
            due.tv_nsec -= 1'000'000'000;
            ++due.tv_sec;
        }
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        signal_fd(driver_fd);
    }
    driver.join();
    if (!hand_off) {
        for (int i = 0; i < kCycles; ++i) signal_fd(loop_fd);  // let the idle loop finish
    }
    loop.join();
    ::close(driver_fd);
    ::close(loop_fd);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t frame_bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 6882;
    int master = -1, slave = -1;
    termios raw{};
    ::cfmakeraw(&raw);
    winsize size{50, 120, 0, 0};
    if (::openpty(&master, &slave, nullptr, &raw, &size) != 0) {
        std::perror("openpty");
        return 1;
    }
    std::thread reader([master] {
        char buffer[65536];
        while (::read(master, buffer, sizeof buffer) > 0) {
        }
    });
    reader.detach();

    const Result alone = run(false, "", slave);
    const Result handing = run(true, "", slave);
    const Result drawing = run(true, std::string(frame_bytes, 'x'), slave);
    const double base = alone.driver_us;
    std::printf("%-52s %8s %8s\n", "CPU per alert, 500 a second", "us", "x base");
    std::printf("%-52s %8.1f %8.2f\n", "driver woken, back to sleep (base)", base, 1.0);
    std::printf("%-52s %8.1f %8.2f\n", "driver woken, waking the loop", handing.driver_us, handing.driver_us / base);
    std::printf("%-52s %8.1f %8.2f\n", "loop woken", handing.loop_us, handing.loop_us / base);
    std::printf("%-52s %8.1f %8.2f\n", ("loop woken, writing a " + std::to_string(frame_bytes) + " B frame to a pty").c_str(),
                drawing.loop_us, drawing.loop_us / base);
    std::printf("%-52s %8.1f %8.2f\n", "floor: driver waking the loop + loop drawing", drawing.driver_us + drawing.loop_us,
                (drawing.driver_us + drawing.loop_us) / base);
    return 0;
}
