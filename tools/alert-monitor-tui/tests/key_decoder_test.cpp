// Bytes from a raw-mode terminal to key events, and which keys stop the monitor.

#include <gtest/gtest.h>

#include "alert_monitor_tui/input/key_decoder.hpp"

namespace alert_monitor_tui {
namespace {

using Kind = KeyEvent::Kind;

KeyEvent ch(char32_t c, bool ctrl = false) { return {Kind::character, c, ctrl}; }
const KeyEvent kEscape{Kind::escape, 0, false};
// A default event stands for input that was consumed but means nothing to the monitor. It differs
// from an empty result, which means that the decoder is still waiting for the rest of a sequence.
const KeyEvent kOther{};
KeyEvent key(Kind kind) { return {kind, 0, false}; }

// Feeds the reads of a case in order to one decoder and compares the keys of all reads joined
// together. Which read gave which key is therefore not checked here; the split-read steps of the
// next test do that.
TEST(KeyDecoder, DecodesEachReadIntoKeys) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::vector<KeyEvent> keys;
    };
    // A control byte decodes to its letter with the ctrl flag: 0x03 + 0x60 = 0x63, 'c'. In the
    // last case 0xC1 0xB1 carries the bits 1 and 0x31, so a lenient decoder would compute 0x40 |
    // 0x31 = 0x71, 'q', and the monitor would quit. Strict decoding gives one unknown key for each
    // of the two bytes instead.
    const Case cases[] = {
        {"letters", {"qQx"}, {ch(U'q'), ch(U'Q'), ch(U'x')}},
        {"ctrl+c is a byte", {"\x03"}, {ch(U'c', true)}},
        {"ctrl+a", {"\x01"}, {ch(U'a', true)}},
        {"lone escape", {"\x1b"}, {kEscape}},
        {"escape typed twice", {"\x1b\x1b"}, {kEscape, kEscape}},
        {"arrow key is not escape", {"\x1b[A"}, {key(Kind::up)}},
        {"csi with parameters", {"\x1b[1;5C"}, {kOther}},
        {"ss3 function key", {"\x1bOP"}, {kOther}},
        {"alt+q is not q", {"\x1bq"}, {kOther}},
        {"sequence split over reads", {"\x1b[", "1;5", "Cq"}, {kOther, ch(U'q')}},
        {"escape then sequence in one read", {"\x1b\x1b[B"}, {kEscape, key(Kind::down)}},
        {"enter tab backspace", {"\r\t\x7f"}, {key(Kind::enter), kOther, key(Kind::backspace)}},
        {"line feed is enter, ctrl+h is backspace", {"\n\x08"}, {key(Kind::enter), key(Kind::backspace)}},
        {"utf-8 letter", {"é"}, {ch(U'é')}},
        {"utf-8 split over reads", {"\xc3", "\xa9q"}, {ch(U'é'), ch(U'q')}},
        {"four-byte utf-8", {"\xf0\x9f\x98\x80"}, {ch(U'\U0001F600')}},
        {"stray byte is no letter", {"\x80q"}, {kOther, ch(U'q')}},
        {"broken sequence keeps the next key", {"\xc3q"}, {kOther, ch(U'q')}},
        {"overlong form of q is no q", {"\xc1\xb1"}, {kOther, kOther}},
    };
    for (const auto& c : cases) {
        // A new decoder for each case, since it keeps unfinished bytes between feeds and they
        // would run into the next case.
        KeyDecoder decoder;
        std::vector<KeyEvent> keys;
        for (const auto& read : c.reads) {
            auto got = decoder.feed(read);
            keys.insert(keys.end(), got.begin(), got.end());
        }
        EXPECT_EQ(keys, c.keys) << c.name;
    }
}

TEST(KeyDecoder, NavigationKeysInTheirCommonEncodings) {
    struct Case {
        const char* bytes;
        KeyEvent key;
    };
    const Case cases[] = {
        {"\x1b[A", key(Kind::up)},          {"\x1bOA", key(Kind::up)},
        {"\x1b[B", key(Kind::down)},        {"\x1bOB", key(Kind::down)},
        {"\x1b[5~", key(Kind::page_up)},    {"\x1b[6~", key(Kind::page_down)},
        {"\x1b[H", key(Kind::home)},        {"\x1bOH", key(Kind::home)},
        {"\x1b[1~", key(Kind::home)},       {"\x1b[7~", key(Kind::home)},
        {"\x1b[F", key(Kind::end)},         {"\x1bOF", key(Kind::end)},
        {"\x1b[4~", key(Kind::end)},        {"\x1b[8~", key(Kind::end)},
        {"\x1b[C", key(Kind::right)},       {"\x1bOC", key(Kind::right)},
        {"\x1b[D", key(Kind::left)},        {"\x1bOD", key(Kind::left)},
        {"\x1b[3~", key(Kind::delete_key)}, {" ", ch(U' ')},
        // Unknown or modified sequences do nothing: neither a move nor a quit.
        {"\x1b[1;5C", kOther},              {"\x1b[1;5A", kOther},
        {"\x1b[5;2~", kOther},              {"\x1b[15~", kOther},
        {"\x1bOP", kOther},                 {"\x1b[200~", kOther},
    };
    for (const auto& c : cases) {
        KeyDecoder decoder;
        // The failure label starts after the first byte, so that the Escape is not printed raw to
        // the terminal. For the case " " the label is just the empty string.
        EXPECT_EQ(decoder.feed(c.bytes), std::vector<KeyEvent>{c.key}) << &c.bytes[1];
    }
    // Split over reads, and a lone Escape in front of a sequence.
    KeyDecoder decoder;
    // An unfinished sequence gives no event at all, not even an unknown key, until its final byte
    // arrives.
    EXPECT_TRUE(decoder.feed("\x1b[").empty());
    EXPECT_TRUE(decoder.feed("6").empty());
    // The "~" completes the held "\x1b[6" to Page Down. The next Escape is a key of its own
    // because another Escape follows it, and the last one because the read ends there.
    EXPECT_EQ(decoder.feed("~\x1b\x1b[5~\x1b"),
              (std::vector<KeyEvent>{key(Kind::page_down), kEscape, key(Kind::page_up), kEscape}));
}

TEST(KeyDecoder, QuitKeys) {
    struct Case {
        const char* bytes;
        bool quits;
    };
    // Ctrl+Q decodes to the letter q with the ctrl flag set, so the quit check has to look at the
    // flag as well as the letter. Alt+Q must not quit either, though its bytes are those of two
    // quit keys, Escape and q.
    const Case cases[] = {
        {"q", true},  {"Q", true},      {"\x1b", true},     {"\x03", true},
        {"c", false}, {"\x1b[A", false}, {"\x1bq", false}, {"\x11", false} /* ctrl+q */,
        {" ", false}, {"\x1b[H", false}, {"\x1b[F", false}, {"\x1b[6~", false},
        {"/", false}, {"?", false},     {"\r", false},     {"\x7f", false},
    };
    for (const auto& c : cases) {
        KeyDecoder decoder;
        const auto keys = decoder.feed(c.bytes);
        // An assertion that ends the test, because keys[0] is read next.
        ASSERT_EQ(keys.size(), 1u) << c.bytes;
        EXPECT_EQ(is_quit_key(keys[0]), c.quits) << c.bytes;
        // Ctrl+C is the one interrupt key here; q, Q and Escape quit without being interrupts. The
        // string_view makes this a comparison of contents, not of pointers.
        EXPECT_EQ(is_interrupt_key(keys[0]), std::string_view(c.bytes) == "\x03") << c.bytes;
    }
}

}  // namespace
}  // namespace alert_monitor_tui
