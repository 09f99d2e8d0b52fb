/*
 * Drives the table display from a single inbox that carries source events, keys, ticks, resizes
 * and signal requests. run_loop waits for one input, takes in whatever else is already queued, and
 * hands each to handle_input, which updates the display, calls one of the callbacks or names the
 * reason to stop. Keys are tested in a fixed order, quit, suspend, reload and then the rest, and
 * the display's open prompt, help and heat view change what a key means.
 */
#include "alert_monitor_tui/run/event_loop.hpp"

#include <optional>
#include <string>

#include "types/timestamp.hpp"

namespace alert_monitor_tui {

namespace ev = alert_monitor_core::event;
using alert_monitor_core::sources::SourceEvent;
using alert_monitor_core::sources::SourceState;

void handle_event(SourceEvent event, TerminalDisplay& display) {
    if (auto* row = std::get_if<ev::Row>(&event)) {
        display.add_alert(std::move(row->row), row->recorded_at);
    } else if (auto* news = std::get_if<ev::News>(&event)) {
        // Counted as an arrival before the test below, so news without a breaking story still
        // registers as a message.
        display.message_arrived();
        const auto& context = news->news;
        if (!context.has_breaking_news) return;
        std::string headline = "Breaking news available";
        std::optional<std::string> published_at;
        // Only the first article supplies the headline and time; with no articles the stock
        // headline is used and published_at stays empty.
        if (!context.articles.empty()) {
            headline = context.articles.front().headline;
            published_at = types::to_rfc3339_utc(context.articles.front().article_time);
        }
        display.update_news_context(context.symbol, headline, published_at, context.keywords,
                                    context.news_sentiment);
    } else if (auto* state = std::get_if<SourceState>(&event)) {
        display.set_source_state(std::move(*state));
    } else if (auto* unreadable = std::get_if<ev::Unreadable>(&event)) {
        display.unreadable_arrived(unreadable->reason);
    }
}

// The interrupt key quits in any state. Other quit keys are refused while the prompt or the help
// is up, so that handle_input passes them on to handle_key as typed text or as the key that closes
// the help.
bool quits(const KeyEvent& key, const TerminalDisplay& display) noexcept {
    if (is_interrupt_key(key)) return true;
    // Escape leaves the heat view; q still quits there.
    if (key.kind == KeyEvent::Kind::escape && display.heat_shown()) return false;
    return is_quit_key(key) && !display.prompt_open() && !display.help_shown();
}

// Refused while the prompt is open, or an r typed into the filter would reload the configuration
// instead of being entered.
bool reloads(const KeyEvent& key, const TerminalDisplay& display) noexcept {
    return key.kind == KeyEvent::Kind::character && !key.ctrl && (key.character == U'r' || key.character == U'R') &&
           !display.prompt_open() && !display.help_shown();
}

void handle_key(const KeyEvent& key, TerminalDisplay& display) {
    using Kind = KeyEvent::Kind;
    // The help and the prompt take every key while they are up.
    if (display.help_shown()) {
        display.close_help();
        return;
    }
    if (display.prompt_open()) {
        display.edit_filter_prompt(key);
        return;
    }
    switch (key.kind) {
        case Kind::up: display.scroll(Scroll::newer_row); break;
        case Kind::down: display.scroll(Scroll::older_row); break;
        case Kind::page_up: display.scroll(Scroll::newer_page); break;
        case Kind::page_down: display.scroll(Scroll::older_page); break;
        case Kind::home: display.scroll(Scroll::oldest); break;
        case Kind::end: display.go_live(); break;
        case Kind::character:
            if (key.ctrl) break;
            switch (key.character) {
                case U' ': display.toggle_pause(); break;
                case U'/': display.open_filter_prompt(); break;
                case U't':
                case U'T': display.cycle_tiers(); break;
                case U'w':
                case U'W': display.toggle_watchlist_view(); break;
                case U'm':
                case U'M': display.toggle_mute(); break;
                case U'?': display.show_help(); break;
                case U'i':
                case U'I': display.toggle_info(); break;
                case U'a':
                case U'A': display.toggle_age(); break;
                case U'h':
                case U'H': display.toggle_heat(); break;
                default: break;
            }
            break;
        case Kind::escape:
            // Reached because quits turns Escape down while the heat view is shown; the two
            // conditions have to change together.
            if (display.heat_shown()) display.toggle_heat();
            break;
        case Kind::left:
        case Kind::right:
        case Kind::enter:
        case Kind::backspace:
        case Kind::delete_key:
        case Kind::other: break;
    }
}

namespace {

// What one input does; the end of the loop when it is a way out.
std::optional<LoopEnd> handle_input(LoopInput in, TerminalDisplay& display, const std::function<void()>& suspend,
                                    const std::function<void()>& reload, const std::function<void()>& before_redraw) {
    if (auto* event = std::get_if<SourceEvent>(&in)) {
        handle_event(std::move(*event), display);
    } else if (auto* key = std::get_if<KeyEvent>(&in)) {
        // This test comes before handle_key because handle_key has no way to end the loop.
        if (quits(*key, display)) return LoopEnd::quit_key;
        if (is_suspend_key(*key)) {
            if (suspend) suspend();
        } else if (reloads(*key, display)) {
            if (reload) reload();
        } else {
            handle_key(*key, display);
        }
    } else if (std::holds_alternative<input::SuspendRequested>(in)) {
        if (suspend) suspend();
    } else if (std::holds_alternative<input::ReloadRequested>(in)) {
        if (reload) reload();
    } else if (std::holds_alternative<input::Tick>(in) || std::holds_alternative<input::Resize>(in)) {
        // The callback runs before the drawing, so what it changes in the display is part of this
        // frame.
        if (before_redraw) before_redraw();
        display.render();
    } else if (std::holds_alternative<input::ShutdownRequested>(in)) {
        return LoopEnd::shutdown_signal;
    } else if (std::holds_alternative<input::SourceEnded>(in)) {
        return LoopEnd::source_ended;
    }
    return std::nullopt;
}

// Frames wait while it lives; the newest state is drawn once at its end.
class FrameBatch {
public:
    // Holding and releasing are paired by the object's lifetime, so frames are released on every
    // way out of the batch, including the co_return that ends the loop. Copying is deleted because
    // a copy would release a second time.
    explicit FrameBatch(TerminalDisplay& display) : display_(display) { display_.hold_frames(); }
    ~FrameBatch() { display_.release_frames(); }
    FrameBatch(const FrameBatch&) = delete;
    FrameBatch& operator=(const FrameBatch&) = delete;

private:
    TerminalDisplay& display_;
};

}  // namespace

// The inbox and the display are held by reference across suspensions and must outlive the
// coroutine; the callbacks are taken by value and live in its frame. An empty callback is allowed
// and skipped.
boost::asio::awaitable<LoopEnd> run_loop(LoopInbox& inbox, TerminalDisplay& display, std::function<void()> suspend,
                                         std::function<void()> reload, std::function<void()> before_redraw) {
    for (;;) {
        auto next = co_await inbox.receive();
        // An empty result means the inbox will give nothing more, which is treated like the end of
        // the source.
        if (!next) co_return LoopEnd::source_ended;
        // Inputs already waiting are handled together and drawn as one frame:
        // an input that arrives on its own still gets its own frame.
        const FrameBatch batch(display);
        auto end = handle_input(std::move(*next), display, suspend, reload, before_redraw);
        // The count starts at 1 because the input that woke the loop belongs to the batch. The
        // limit makes sure a steady stream of inputs cannot put off the frame for good: after
        // kBatchLimit inputs the batch ends and frames are released. An input that ends the loop
        // leaves any later ones unhandled.
        for (std::size_t n = 1; !end && n < kBatchLimit; ++n) {
            auto waiting = inbox.try_receive();
            if (!waiting) break;
            end = handle_input(std::move(*waiting), display, suspend, reload, before_redraw);
        }
        if (end) co_return *end;
    }
}

}  // namespace alert_monitor_tui
