// The start-up question to the terminal: its replies taken apart from keys,
// and the round trip on a pseudo-terminal that answers everything, only DA1,
// or nothing at all.

#include "alert_monitor_tui/screen/terminal_query.hpp"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "alert_monitor_tui/input/key_decoder.hpp"

namespace alert_monitor_tui {
namespace {

TEST(TerminalQuery, BackgroundColours) {
    const struct {
        std::string_view spec;
        std::optional<bool> light;
    } cases[] = {
        {"rgb:ffff/ffff/ffff", true},  {"rgb:0000/0000/0000", false}, {"rgb:fd/f6/e3", true},  // solarized light
        {"rgb:1e1e/1e1e/2e2e", false}, {"rgb:f/f/f", true},           {"rgba:ffff/ffff/ffff/ffff", true},
        {"rgb:ffff/ffff", std::nullopt}, {"rgb:ffff/zz/ffff", std::nullopt}, {"#ffffff", std::nullopt},
        {"rgb:fffff/0/0", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(is_light_colour(c.spec), c.light) << c.spec;
}

TEST(TerminalQuery, RepliesAreTakenApartFromKeysInAnyPieces) {
    const std::string answers = "\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[?2026;2$y\x1b[?62;22c";
    // Every split of the replies, with a key typed before them.
    for (std::size_t cut = 0; cut <= answers.size(); ++cut) {
        TerminalReplies replies;
        replies.feed("q\x1b[A");
        replies.feed(answers.substr(0, cut));
        EXPECT_EQ(replies.done(), cut == answers.size()) << cut;
        replies.feed(answers.substr(cut));
        EXPECT_TRUE(replies.done());
        EXPECT_EQ(replies.answers().light_background, true);
        EXPECT_TRUE(replies.answers().sync_output);
        EXPECT_EQ(replies.keys(), "q\x1b[A");
    }
    const struct {
        std::string bytes;
        std::optional<bool> light;
        bool sync;
    } cases[] = {
        {"\x1b[?1;2c", std::nullopt, false},                                   // DA1 alone
        {"\x1b]11;rgb:0/0/0\a\x1b[?2026;0$y\x1b[?1;2c", false, false},        // BEL ends OSC; 2026 unknown
        {"\x1b[?2026;1$y\x1b[?1;2c", std::nullopt, true},                     // set
        {"\x1b[?2026;4$y\x1b[?1;2c", std::nullopt, false},                    // permanently reset
        {"\x1b]11;what\x1b\\\x1b[?1;2c", std::nullopt, false},               // unreadable colour
    };
    for (const auto& c : cases) {
        TerminalReplies replies;
        replies.feed(c.bytes);
        EXPECT_TRUE(replies.done());
        EXPECT_EQ(replies.answers().light_background, c.light);
        EXPECT_EQ(replies.answers().sync_output, c.sync);
        EXPECT_EQ(replies.keys(), "");
    }
    // A reply that never ends is dropped, not kept.
    TerminalReplies endless;
    endless.feed("\x1b]11;" + std::string(TerminalReplies::kMaxReplyBytes, 'x'));
    endless.feed("\x1b[?1;2c");
    EXPECT_TRUE(endless.done());
}

TEST(TerminalQuery, LateRepliesNeverReachTheKeysAsKeys) {
    KeyDecoder decoder;
    const auto keys = decoder.feed("\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[?2026;2$y\x1b[?62;22cq");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0], (KeyEvent{KeyEvent::Kind::character, U'q', false}));
    // Split over reads, and ended by BEL.
    EXPECT_TRUE(decoder.feed("\x1b]11;rgb:0/0").empty());
    EXPECT_EQ(decoder.feed("/0\ar").size(), 1u);
}

// A terminal on a pseudo-terminal pair: the test plays the terminal on the
// master side and the program reads and writes the slave side.
class Pty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        termios mode{};
        ::tcgetattr(slave_, &mode);
        before_ = mode.c_lflag;
    }
    void TearDown() override {
        ::close(master_);
        ::close(slave_);
    }

    // Reads what the program asked, then writes `reply`.
    std::thread terminal(std::string reply) {
        return std::thread([this, reply] {
            std::string asked;
            while (asked.size() < kTerminalQuery.size()) {
                pollfd in{master_, POLLIN, 0};
                if (::poll(&in, 1, 5000) <= 0) return;
                char buffer[64];
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                if (n <= 0) return;
                asked.append(buffer, static_cast<std::size_t>(n));
            }
            asked_ = asked;
            if (!reply.empty()) (void)!::write(master_, reply.data(), reply.size());
        });
    }

    int master_ = -1;
    int slave_ = -1;
    tcflag_t before_ = 0;
    std::string asked_;
};

TEST_F(Pty, ATerminalThatAnswersEverything) {
    auto t = terminal("x\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[?2026;2$y\x1b[?62;22c");
    std::string typed;
    const auto answers = ask_terminal(slave_, slave_, std::chrono::seconds(30), &typed);
    t.join();
    EXPECT_EQ(asked_, kTerminalQuery);
    EXPECT_EQ(answers.light_background, true);
    EXPECT_TRUE(answers.sync_output);
    EXPECT_EQ(typed, "x");  // a key typed during the wait is kept for the key decoder
    termios after{};
    ::tcgetattr(slave_, &after);
    EXPECT_EQ(after.c_lflag, before_);  // echo and line editing back as they were
}

TEST_F(Pty, ATerminalThatAnswersOnlyDa1EndsTheWaitAtOnce) {
    auto t = terminal("\x1b[?1;2c");
    // The budget is long: only the DA1 reply can end this wait in time.
    const auto answers = ask_terminal(slave_, slave_, std::chrono::minutes(10));
    t.join();
    EXPECT_FALSE(answers.light_background);
    EXPECT_FALSE(answers.sync_output);
}

TEST_F(Pty, ATerminalThatAnswersNothingCostsTheBudgetAtMost) {
    auto t = terminal("");
    std::string typed;
    const auto answers = ask_terminal(slave_, slave_, kQueryBudget, &typed);
    t.join();
    EXPECT_EQ(asked_, kTerminalQuery);
    EXPECT_FALSE(answers.light_background);
    EXPECT_FALSE(answers.sync_output);
    EXPECT_EQ(typed, "");
    termios after{};
    ::tcgetattr(slave_, &after);
    EXPECT_EQ(after.c_lflag, before_);
}

TEST_F(Pty, NothingIsAskedOfATerminalTheProcessDoesNotHoldInTheForeground) {
    // The pair is no controlling terminal of this process, as for a program
    // that runs in the background.
    const auto answers = query_terminal(slave_, slave_);
    EXPECT_FALSE(answers.light_background);
    pollfd in{master_, POLLIN, 0};
    EXPECT_EQ(::poll(&in, 1, 0), 0);  // not a byte was written
}

}  // namespace
}  // namespace alert_monitor_tui
