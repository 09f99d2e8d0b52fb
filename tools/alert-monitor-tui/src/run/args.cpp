/*
 * Turns the command line, plus the environment variables bound to some options, into an Args
 * value, or into an EarlyExit with status 0 for help and version and 2 for a usage error. CLI11
 * first stores most values as text in local strings, and the small parsers above parse_args act as
 * validators while it does so. Once the parse has succeeded, the same parsers run again to produce
 * typed values, and a setting reaches Args only if its option was given. The plain flags and the
 * log path skip that second step and are written straight into Args.
 */
#include "alert_monitor_tui/run/args.hpp"

#include <algorithm>
#include <charconv>
#include <ostream>

#include <CLI/CLI.hpp>

#include "alert_monitor_tui/run/version.hpp"

namespace alert_monitor_tui {
namespace {

// The search order told here is the one search_places in config_search.cpp builds, so a change to
// either has to be made in both.
constexpr const char* kLongDescription =
    "Alert Monitor - Real-time terminal display of trading alerts\n\n"
    "Displays HOD breaks, LOD breaks, volume acceleration, and reversal alerts in a scrolling terminal view. "
    "Reads the WebSocket alert server when a WebSocket URL is given (option, environment or config file), "
    "otherwise consumes evaluated alerts from RabbitMQ.\n\n"
    "Without --config or BRENVALTA_CONFIG the config file is the first of ./alert-monitor.toml, "
    "$XDG_CONFIG_HOME/alert-monitor/alert-monitor.toml (~/.config/... by default) and "
    "/etc/alert-monitor/alert-monitor.toml.";

// Decimal digits only: the parser's own conversion would also take a sign,
// hex and octal.
std::optional<std::size_t> parse_count(const std::string& text) {
    std::size_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars stops at the first character it cannot use, so comparing ptr with end is what
    // rejects trailing text: "12x" stops at the x and gives nothing. A number too large for size_t
    // comes back as an error in ec instead of wrapping round.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// A plain non-negative decimal number (no "inf", "nan" or hex).
std::optional<double> parse_speed(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    // The fixed format leaves an exponent unread, so "1e3" stops at the e and is refused by the
    // ptr test.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // from_chars does read "inf" and "nan", so the range test has to drop them: infinity is above
    // 1e9, and a NaN fails every comparison, which is why the test is written !(value >= 0) and
    // not value < 0.
    if (text.empty() || ec != std::errc() || ptr != end || !(value >= 0) || value > 1e9) return std::nullopt;
    return value;
}

// A, B or C in either case.
bool is_tier(const std::string& text) {
    // The length is tested first, which also keeps text[0] from being looked at in an empty
    // string. The letter's case is not changed here, so args.tier can hold either case.
    return text.size() == 1 && std::string_view("ABCabc").find(text[0]) != std::string_view::npos;
}

// Symbols separated by commas or blanks; nothing when a word is not a symbol.
std::optional<alert_monitor_core::Watchlist> parse_watch(const std::string& text) {
    alert_monitor_core::Watchlist watchlist;
    // For "AAPL, TSLA" the first word is 0 to 4, the blank at 5 gives an empty word that is
    // skipped, and the second word runs from 6 to 10, the end of the text. Repeated separators are
    // therefore harmless, and text without any word gives an empty watchlist, not a failure.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find_first_of(", ", at), text.size());
        if (end > at) {
            auto symbol = alert_monitor_core::watch_symbol(std::string_view(text).substr(at, end - at));
            if (!symbol) return std::nullopt;
            watchlist.symbols.insert(std::move(*symbol));
        }
        at = end + 1;
    }
    return watchlist;
}

// Accepts what `parse` reads; otherwise "invalid value '...': expected {what}".
template <class Parse>
CLI::Validator accepts(Parse parse, std::string what, std::string name) {
    // CLI11 takes an empty string from a validator as success and any other string as the error
    // message. The parse result is used only as a yes or no, so a parser may return a bool or an
    // optional; parse_args calls it again for the value.
    return CLI::Validator(
        [parse, what](std::string& text) {
            return parse(text) ? std::string() : "invalid value '" + text + "': expected " + what;
        },
        "", std::move(name));
}

}  // namespace

std::variant<Args, EarlyExit> parse_args(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    Args args;
    // The options keep references to these strings and to the fields of args, so both have to
    // outlive the call to app.parse.
    std::string config, rabbitmq_url, websocket_url, api_key, tier, lines, record, replay, speed, output, watch, theme;

    CLI::App app(kLongDescription, "alert-monitor");
    // The keys named here are handled by quits, reloads and handle_key in event_loop.cpp; this
    // text has to follow when a key changes there.
    app.footer(
        "Keys while it runs: q quits, Space pauses, / filters by symbol, t cycles the tiers shown, w shows the\n"
        "watchlist alone, m mutes the bell, i shows the feed's information line, a shows each alert's age,\n"
        "h shows the symbols running hot, r (or SIGUSR1) reads the configuration file again; ? shows every key.\n"
        "The footer says CONNECTING, DISCONNECTED (naming a refusal), SILENT or SERVER FEED DOWN whenever the feed\n"
        "is not live, and UNREADABLE while messages cannot be read; its clock shows in every state.");
    app.set_version_flag("-V,--version", std::string("alert-monitor ") + kVersion, "Print version");
    app.get_formatter()->column_width(36);
    // CLI11 reads the variable given to envname only when the option is missing from the command
    // line, so the command line wins. A value from the environment also counts towards count(),
    // and take below then treats it as given.
    auto* config_opt = app.add_option("-c,--config", config, "Path to configuration file (default: searched, see above)")
                           ->type_name("CONFIG")
                           ->envname("BRENVALTA_CONFIG");
    auto* rabbitmq_opt = app.add_option("--rabbitmq-url", rabbitmq_url, "RabbitMQ URL (overrides config file)")
                             ->type_name("RABBITMQ_URL")
                             ->envname("RABBITMQ_URL");
    auto* websocket_opt =
        app.add_option("--websocket-url", websocket_url,
                       "WebSocket URL (overrides RabbitMQ connection) e.g., ws://alerts.example.com:8080/api/ws/alerts")
            ->type_name("WEBSOCKET_URL")
            ->envname("WEBSOCKET_URL");
    auto* api_key_opt = app.add_option("--api-key", api_key, "API key for WebSocket authentication")
                            ->type_name("API_KEY")
                            ->envname("API_KEY");
    auto* tier_opt =
        app.add_option("-t,--tier", tier, "Minimum quality tier to display (A, B, or C, either case)")
            ->type_name("TIER")
            ->check(accepts(is_tier, "A, B or C", "TIER"));
    auto* lines_opt = app.add_option("-n,--lines", lines, "Number of alert lines to display")
                          ->type_name("LINES")
                          ->check(accepts(parse_count, "a whole number", "LINES"));
    auto* standard_opt =
        app.add_flag("--standard", args.standard, "Use standard display mode (2 lines per alert with company info)")
            ->disable_flag_override();
    // Giving both display flags is a usage error. Without disable_flag_override CLI11 would also
    // accept a value on the flag, as in --compact=false.
    app.add_flag("--compact", args.compact, "Use compact display mode (1 line per alert)")
        ->disable_flag_override()
        ->excludes(standard_opt);
    auto* watch_opt =
        app.add_option("--watch", watch,
                       "Symbols to watch, comma-separated: marked, and ringing the bell at any tier "
                       "(replaces display.watchlist)")
            ->type_name("SYM[,SYM...]")
            ->check(accepts(parse_watch, "symbols of 1 to 12 of A-Z, 0-9, '.', '-' separated by commas",
                            "SYM[,SYM...]"));
    auto* record_opt =
        app.add_option("--record", record, "Append every message received to FILE (JSON lines, created mode 0600)")
            ->type_name("FILE");
    auto* replay_opt =
        app.add_option("--replay", replay, "Play a recording instead of connecting to RabbitMQ or WebSocket")
            ->type_name("FILE")
            ->excludes(record_opt);
    auto* speed_opt = app.add_option("--replay-speed", speed, "Replay N times faster than recorded (0: no waits)")
                          ->type_name("N")
                          ->check(accepts(parse_speed, "a number >= 0", "N"));
    auto* output_opt =
        app.add_option("--output", output,
                       "Write one line per alert instead of the table: text or jsonl (default: the table on a "
                       "terminal, text otherwise)")
            ->type_name("FORMAT")
            ->check(CLI::IsMember({"text", "jsonl"}));
    auto* theme_opt =
        app.add_option("--theme", theme,
                       "Colours: dark, light (for a light background), colorblind, or auto (asks the terminal) "
                       "(replaces display.theme)")
            ->type_name("THEME")
            ->check(CLI::IsMember(std::vector<std::string>(std::begin(alert_monitor_core::kThemeNames),
                                                           std::end(alert_monitor_core::kThemeNames))));
    app.add_flag("--no-color", args.no_color, "No colour on screen (also with NO_COLOR set, or display.color = false)")
        ->disable_flag_override();
    // The field's initial value in Args is the default, and capture_default_str puts that value in
    // the help text.
    app.add_option("--log-file", args.log_file, "Append the log to PATH")
        ->type_name("PATH")
        ->envname("ALERT_MONITOR_LOG")
        ->capture_default_str();
    app.add_flag("--notify-test", args.notify_test,
                 "Run the [notify] command once with a sample alert and exit with its status")
        ->disable_flag_override();

    // CLI11 reports help and version by throwing, and both types derive from ParseError. Their
    // handlers must stay ahead of the general one, or asking for help would print an error and
    // exit with 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return EarlyExit{0};
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << '\n';
        return EarlyExit{0};
    } catch (const CLI::ParseError& e) {
        err << "error: " << e.what() << "\n\n"
            << "Usage: alert-monitor [OPTIONS]\n\nFor more information, try '--help'.\n";
        return EarlyExit{2};
    }

    // Tells "not given" from "given" by the option's count, not by whether the text is empty. The
    // string is moved out, so each one can be taken only once.
    auto take = [](const CLI::Option* opt, std::string& value) {
        return opt->count() > 0 ? std::optional<std::string>(std::move(value)) : std::nullopt;
    };
    args.config = take(config_opt, config);
    args.rabbitmq_url = take(rabbitmq_opt, rabbitmq_url);
    args.websocket_url = take(websocket_opt, websocket_url);
    args.api_key = take(api_key_opt, api_key);
    args.tier = take(tier_opt, tier);
    if (lines_opt->count() > 0) args.lines = parse_count(lines);
    if (watch_opt->count() > 0) args.watch = parse_watch(watch);
    args.record = take(record_opt, record);
    args.replay = take(replay_opt, replay);
    // The validator accepted this same text during the parse, so the optional holds a value;
    // without that check the dereference would be undefined for bad text.
    if (speed_opt->count() > 0) args.replay_speed = *parse_speed(speed);
    args.output = take(output_opt, output);
    // The position in kThemeNames becomes the enum value, so the name at index 2 gives the Theme
    // whose value is 2. The enumerators must keep the order of the names. IsMember has already
    // refused unknown names, so find cannot run off the end.
    if (theme_opt->count() > 0) {
        const auto* names = std::begin(alert_monitor_core::kThemeNames);
        args.theme = static_cast<alert_monitor_core::Theme>(
            std::find(names, std::end(alert_monitor_core::kThemeNames), theme) - names);
    }
    return args;
}

}  // namespace alert_monitor_tui
