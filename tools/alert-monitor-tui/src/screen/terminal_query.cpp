#include "alert_monitor_tui/screen/terminal_query.hpp"

#include <cerrno>
#include <charconv>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace alert_monitor_tui {

namespace {

constexpr char kEsc = '\x1b';
using Clock = std::chrono::steady_clock;

// One channel of "rgb:R/G/B" scaled to 0..1.
std::optional<double> channel(std::string_view hex) {
    if (hex.empty() || hex.size() > 4) return std::nullopt;
    unsigned value = 0;
    const auto [ptr, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
    if (ec != std::errc() || ptr != hex.data() + hex.size()) return std::nullopt;
    return value / static_cast<double>((1u << (4 * hex.size())) - 1);
}

// Where the string that starts at `from` ends: just past BEL or ESC '\'; npos
// while it has not ended.
std::size_t string_end(std::string_view s, std::size_t from) {
    for (std::size_t i = from; i < s.size(); ++i) {
        if (s[i] == '\a') return i + 1;
        if (s[i] == kEsc && i + 1 < s.size() && s[i + 1] == '\\') return i + 2;
    }
    return std::string_view::npos;
}

// The length of the control sequence ESC [ ... final at the front of `s`, or 0
// while it is not complete.
std::size_t csi_length(std::string_view s) {
    for (std::size_t i = 2; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x40 && c <= 0x7E) return i + 1;
    }
    return 0;
}

}  // namespace

std::optional<bool> is_light_colour(std::string_view spec) {
    if (spec.starts_with("rgba:")) {
        spec.remove_prefix(5);
    } else if (spec.starts_with("rgb:")) {
        spec.remove_prefix(4);
    } else {
        return std::nullopt;
    }
    double rgb[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::size_t slash = spec.find('/');
        auto value = channel(spec.substr(0, slash));
        if (!value) return std::nullopt;
        rgb[i] = *value;
        spec = slash == std::string_view::npos ? std::string_view() : spec.substr(slash + 1);
    }
    // Relative luminance, without the gamma curve: enough to tell light from dark.
    return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2] > 0.5;
}

void TerminalReplies::feed(std::string_view bytes) {
    pending_ += bytes;
    while (!pending_.empty() && take_one()) {
    }
    // A reply that never ends must not grow without limit.
    if (pending_.size() > kMaxReplyBytes) pending_.clear();
}

void TerminalReplies::keep_key(std::string_view bytes) {
    if (keys_.size() + bytes.size() <= kMaxKeyBytes) keys_ += bytes;
}

bool TerminalReplies::take_one() {
    const std::string_view s(pending_);
    std::size_t used = 1;
    if (s[0] != kEsc) {
        keep_key(s.substr(0, 1));
    } else if (s.size() < 2) {
        return false;
    } else if (s[1] == ']') {
        used = string_end(s, 2);
        if (used == std::string_view::npos) return false;
        std::string_view body = s.substr(2, used - 2);
        body.remove_suffix(body.ends_with('\a') ? 1 : 2);
        if (body.starts_with("11;")) answers_.light_background = is_light_colour(body.substr(3));
    } else if (s[1] == '[') {
        used = csi_length(s);
        if (used == 0) return false;
        const std::string_view seq = s.substr(0, used);
        if (seq.starts_with("\x1b[?") && seq.ends_with('c')) {
            done_ = true;
        } else if (seq.starts_with("\x1b[?2026;") && seq.ends_with("$y")) {
            const std::string_view state = seq.substr(8, seq.size() - 10);
            answers_.sync_output = state == "1" || state == "2";
        } else {
            keep_key(seq);  // a key typed meanwhile
        }
    } else {
        used = 2;
        keep_key(s.substr(0, 2));
    }
    pending_.erase(0, used);
    return true;
}

TerminalAnswers query_terminal(int in_fd, int out_fd, std::chrono::milliseconds budget, std::string* keys) {
    if (::isatty(in_fd) != 1 || ::isatty(out_fd) != 1) return {};
    // From the background the terminal would stop the process for the settings.
    if (::tcgetpgrp(out_fd) != ::getpgrp()) return {};
    return ask_terminal(in_fd, out_fd, budget, keys);
}

TerminalAnswers ask_terminal(int in_fd, int out_fd, std::chrono::milliseconds budget, std::string* keys) {
    termios saved{};
    if (::tcgetattr(in_fd, &saved) != 0) return {};
    // A signal that ends or stops the process waits until the terminal has
    // its settings back: the wait is short, and echo must never stay off.
    sigset_t held, before;
    sigemptyset(&held);
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&held, number);
    ::pthread_sigmask(SIG_BLOCK, &held, &before);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    if (::tcsetattr(in_fd, TCSANOW, &quiet) != 0) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return {};
    }

    TerminalReplies replies;
    std::string_view query = kTerminalQuery;
    while (!query.empty()) {
        const ssize_t n = ::write(out_fd, query.data(), query.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        query.remove_prefix(static_cast<std::size_t>(n));
    }
    const auto deadline = Clock::now() + budget;
    while (query.empty() && !replies.done()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd in{in_fd, POLLIN, 0};
        const int ready = ::poll(&in, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (in.revents & POLLIN) == 0) break;
        char buffer[256];
        const ssize_t n = ::read(in_fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        replies.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    ::tcsetattr(in_fd, TCSANOW, &saved);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (keys) *keys = replies.keys();
    return replies.answers();
}

}  // namespace alert_monitor_tui
