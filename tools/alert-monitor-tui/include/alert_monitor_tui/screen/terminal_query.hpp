#pragma once
// What the terminal says about itself, asked once at start-up in one round
// trip: its background colour (OSC 11), whether it draws a frame only once
// the frame is whole (DECRQM 2026, synchronized output), and DA1 last. Every
// terminal answers DA1, and in order, so its reply ends the wait: a
// terminal that knows neither question costs one round trip, one that
// answers nothing at most the budget.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace alert_monitor_tui {

inline constexpr std::string_view kTerminalQuery = "\x1b]11;?\x1b\\\x1b[?2026$p\x1b[c";
inline constexpr auto kQueryBudget = std::chrono::milliseconds(200);

// Around a frame when the terminal supports synchronized output.
inline constexpr std::string_view kSyncBegin = "\x1b[?2026h";
inline constexpr std::string_view kSyncEnd = "\x1b[?2026l";

struct TerminalAnswers {
    std::optional<bool> light_background;  // from the OSC 11 reply
    bool sync_output = false;              // DECRQM 2026 answered "set" or "reset"
};

// Whether an X11 colour spec "rgb:R/G/B" (1 to 4 hex digits each, as OSC 11
// answers) is a light colour; nothing when it cannot be read.
std::optional<bool> is_light_colour(std::string_view spec);

// Takes the replies apart from anything else the terminal sent meanwhile
// (keys typed during the wait), byte by byte as they come. Pure.
class TerminalReplies {
public:
    void feed(std::string_view bytes);
    // The DA1 reply has come: every earlier reply has too.
    bool done() const noexcept { return done_; }
    const TerminalAnswers& answers() const noexcept { return answers_; }
    // The bytes that were no reply, in order, for the key decoder; at most
    // kMaxKeyBytes of them.
    const std::string& keys() const noexcept { return keys_; }

    static constexpr std::size_t kMaxKeyBytes = 256;
    static constexpr std::size_t kMaxReplyBytes = 512;

private:
    // Handles the sequence at the front of pending_; false when it is not complete yet.
    bool take_one();
    void keep_key(std::string_view bytes);

    std::string pending_;
    std::string keys_;
    TerminalAnswers answers_;
    bool done_ = false;
};

// Asks the terminal on `out_fd` and reads its replies from `in_fd` until the
// DA1 reply or for at most `budget`, with echo and line editing off
// meanwhile (the caller's settings come back). `keys`, when given, gets what
// was typed during the wait.
TerminalAnswers ask_terminal(int in_fd, int out_fd, std::chrono::milliseconds budget, std::string* keys = nullptr);

// ask_terminal, only when both are a terminal held by the foreground process
// group; otherwise asks nothing and returns no answers.
TerminalAnswers query_terminal(int in_fd, int out_fd, std::chrono::milliseconds budget = kQueryBudget,
                               std::string* keys = nullptr);

}  // namespace alert_monitor_tui
