/*
 * Reads a TOML configuration into a Config, or returns one error with its cause and, where known,
 * its place in the document. from_file loads a bounded amount of text and checks that it is UTF-8;
 * from_toml parses it and hands the document to map_document. There each table gets a
 * SectionReader, which copies the keys that are present over the defaults and remembers its first
 * mistake, so a run of reads needs a single check of `error` at its end. Any mistake discards the
 * whole Config, so a half-filled one is not returned.
 */
#include "alert_monitor_core/config/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <limits>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "types/utf8.hpp"

namespace alert_monitor_core {

std::string default_agent_id() { return "alert-monitor-1"; }
std::string default_log_level() { return "info"; }
std::string default_min_tier() { return "C"; }
std::string default_alerts_exchange() { return "brenvalta.alerts.evaluated"; }

namespace {

constexpr std::uint16_t kDefaultPrefetchCount = 10;

std::string os_error_text(int error) { return std::error_code(error, std::system_category()).message(); }

// A configuration is a few hundred bytes; this leaves room for comments.
constexpr std::size_t kMaxConfigBytes = std::size_t{1} << 20;

// Only a regular file is read, and at most kMaxConfigBytes of it: a device
// such as /dev/zero would be read without end and a FIFO would hold start-up
// (it is opened without waiting for a writer, then refused).
types::Result<std::string, std::string> read_whole_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return types::unexpected(os_error_text(errno));
    // Each failure after open() has to close the descriptor. The errno text is built as the
    // argument, before close() runs, so close() cannot replace the error being reported.
    auto fail = [fd](std::string cause) {
        ::close(fd);
        return types::unexpected(std::move(cause));
    };
    struct stat info {};
    // Asks the open descriptor and not the path, so the file checked is the one that is read, even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) return fail(os_error_text(errno));
    // open() succeeds on a directory when reading only, so it is refused here with the system's
    // own wording.
    if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    const auto too_large = fmt::format("file is larger than {} bytes", kMaxConfigBytes);
    // Refuses a large file before loading it; exactly 1048576 bytes still pass. The size may
    // change afterwards, so the loop checks again.
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxConfigBytes) return fail(too_large);
    std::string text;
    std::array<char, 8192> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A signal can interrupt read() before any byte arrives, which is no failure. This test
        // has to come before the general one for n < 0.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(os_error_text(errno));
        if (n == 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
        // The text can pass the limit by at most one buffer, 8192 bytes, before this stops the
        // loop.
        if (text.size() > kMaxConfigBytes) return fail(too_large);  // grew while being read
    }
    ::close(fd);
    return text;
}

// A mistake in the document, with its place when the parser knows it.
ErrorChain fault(std::string text, const toml::source_region& where) {
    ErrorChain error(std::move(text));
    error.line = where.begin.line;
    error.column = where.begin.column;
    return error;
}

std::string_view type_phrase(toml::node_type type) {
    switch (type) {
        case toml::node_type::table: return "a table";
        case toml::node_type::array: return "an array";
        case toml::node_type::string: return "a string";
        case toml::node_type::integer: return "an integer";
        case toml::node_type::floating_point: return "a float";
        case toml::node_type::boolean: return "a boolean";
        case toml::node_type::date: return "a date";
        case toml::node_type::time: return "a time";
        case toml::node_type::date_time: return "a date-time";
        case toml::node_type::none: break;
    }
    return "nothing";
}

// Reads the keys of one table into a section record. Missing keys leave the
// target untouched (it already holds the default); the first mistake found is
// kept in `error` and later reads do nothing.
class SectionReader {
public:
    // The table is held by reference and the name as a view, so both must outlive the reader.
    SectionReader(const toml::table& table, std::string_view name) : table_(table), name_(name) {}

    // Callers make their reads and then look here. Once it is set, the target may hold a mix of
    // new values and defaults and must not be used.
    std::optional<ErrorChain> error;

    void read(std::string_view key, std::string& out) {
        if (const auto* node = expect(key, toml::node_type::string, "a string")) out = node->as_string()->get();
    }

    // Lets a caller tell an absent key from an empty string: "" engages the optional, a missing
    // key leaves it as it was.
    void read(std::string_view key, std::optional<std::string>& out) {
        if (const auto* node = expect(key, toml::node_type::string, "a string")) out = node->as_string()->get();
    }

    // std::is_unsigned_v<bool> is true, so the template below would accept a bool as well; this
    // overload wins because a non-template is preferred on an equal match.
    void read(std::string_view key, bool& out) {
        if (const auto* node = expect(key, toml::node_type::boolean, "a boolean")) out = node->as_boolean()->get();
    }

    void read(std::string_view key, std::vector<std::string>& out) {
        const auto* node = expect(key, toml::node_type::array, "an array of strings");
        if (node == nullptr) return;
        // Items are gathered aside and moved over at the end, so one bad item leaves `out` as it
        // was. A TOML array may mix types, hence the check on each item.
        std::vector<std::string> items;
        for (const toml::node& item : *node->as_array()) {
            if (!item.is_string()) {
                fail(fmt::format("invalid type for an item of `{}.{}`: expected a string, found {}", name_, key,
                                 type_phrase(item.type())),
                     item.source());
                return;
            }
            items.push_back(item.as_string()->get());
        }
        out = std::move(items);
    }

    // The bounds share the deduced type of `out`, so a caller must pass exactly that type:
    // std::uint16_t{1} for a uint16_t target, where a plain 1 would not compile.
    template <class Unsigned>
        requires std::is_unsigned_v<Unsigned>
    void read(std::string_view key, Unsigned& out, Unsigned minimum = 0,
              Unsigned maximum = std::numeric_limits<Unsigned>::max()) {
        const auto* node = expect(key, toml::node_type::integer, "an unsigned integer");
        if (node == nullptr) return;
        const std::int64_t value = node->as_integer()->get();
        // TOML integers are signed 64-bit. The negative test is needed because the cast turns -1
        // into the largest uint64_t, which a 64-bit maximum would let through. For a uint16_t with
        // minimum 1, both 70000 and -5 are reported as out of range 1..=65535, while 0 passes here
        // and is refused by the next test as too small. Past this test the value fits the target,
        // so the later casts lose nothing.
        if (value < 0 || static_cast<std::uint64_t>(value) > maximum) {
            fail(fmt::format("invalid value for `{}.{}`: {} is out of range {}..={}", name_, key, value, minimum,
                             maximum),
                 node->source());
        } else if (static_cast<Unsigned>(value) < minimum) {
            fail(fmt::format("invalid value for `{}.{}`: {} is too small, the smallest allowed value is {}", name_,
                             key, value, minimum),
                 node->source());
        } else {
            out = static_cast<Unsigned>(value);
        }
    }

    // The names must stand in the order of the enumerators, counted from 0 without gaps, because
    // read_named casts the position: "standard" becomes the value 1.
    void read(std::string_view key, DisplayMode& out) { read_named(key, out, {"compact", "standard"}); }

    void read(std::string_view key, brenvalta_common::QueueType& out) { read_named(key, out, {"classic", "quorum"}); }
    void read(std::string_view key, Theme& out) { read_named(key, out, kThemeNames); }
    void read(std::string_view key, UpColor& out) { read_named(key, out, kUpColorNames); }
    void read(std::string_view key, SyncOutput& out) { read_named(key, out, kSyncOutputNames); }

    void read(std::string_view key, Watchlist& out) {
        const auto* node = expect(key, toml::node_type::array, "an array of symbols");
        if (node == nullptr) return;
        // A separate list, so that a bad entry leaves the target as it was. "abc" and "ABC" both
        // arrive as "ABC", and the set keeps one.
        Watchlist read;
        for (const toml::node& entry : *node->as_array()) {
            const auto* text = entry.as_string();
            // An entry that is not a string ends up like a bad symbol, as nullopt; the message
            // then names its type instead of quoting it.
            auto symbol = text ? watch_symbol(text->get()) : std::nullopt;
            if (!symbol) {
                const std::string shown = text ? fmt::format("\"{}\"", quoted_entry(text->get()))
                                               : std::string(type_phrase(entry.type()));
                fail(fmt::format("invalid entry in `{}.{}`: {} is not a symbol (1 to {} of A-Z, 0-9, '.', '-')",
                                 name_, key, shown, kMaxWatchSymbol),
                     entry.source());
                return;
            }
            read.symbols.insert(std::move(*symbol));
        }
        out = std::move(read);
    }

    // Refuses a value read well but found wrong afterwards.
    void refuse(std::string_view key, const std::string& problem) {
        // Without such a key the error gets an empty region, that is, no place in the document.
        const toml::node* node = table_.get(key);
        fail(fmt::format("invalid value for `{}.{}`: {}", name_, key, problem),
             node != nullptr ? node->source() : toml::source_region{});
    }

private:
    // An enumeration spelled as one of `names`, in declaration order.
    template <class Enum, std::size_t N>
    void read_named(std::string_view key, Enum& out, const std::string_view (&names)[N]) {
        const auto* node = expect(key, toml::node_type::string, "a string");
        if (node == nullptr) return;
        const std::string_view text = node->as_string()->get();
        // The match is exact, case included, so "Compact" is refused where "compact" is listed.
        for (std::size_t i = 0; i < N; ++i) {
            if (text == names[i]) {
                out = static_cast<Enum>(i);
                return;
            }
        }
        fail(fmt::format("invalid value for `{}.{}`: {}", name_, key, types::unknown_variant_message(text, names)),
             node->source());
    }

    // An entry as the error quotes it: a long one cut, so the message stays short.
    static std::string quoted_entry(std::string_view text) {
        constexpr std::size_t kShownBytes = 24;
        // 24 bytes are quoted whole; from 25 on the text is cut and "..." is added.
        if (text.size() <= kShownBytes) return std::string(text);
        return std::string(types::utf8::prefix(text, kShownBytes)) + "...";
    }

    // Each read goes through here. nullptr tells it to leave the target alone: after an earlier
    // mistake, for an absent key, or for a wrong type, and just the last records an error. Types
    // are not converted, so the string "5" is refused for an integer. A node that is returned has
    // the wanted type, which is why callers use as_string() and the like without a null check.
    const toml::node* expect(std::string_view key, toml::node_type type, std::string_view wanted) {
        if (error) return nullptr;
        const toml::node* node = table_.get(key);
        if (node == nullptr) return nullptr;
        if (node->type() != type) {
            fail(fmt::format("invalid type for `{}.{}`: expected {}, found {}", name_, key, wanted,
                             type_phrase(node->type())),
                 node->source());
            return nullptr;
        }
        return node;
    }

    void fail(std::string message, const toml::source_region& where) {
        if (!error) error = fault(std::move(message), where);
    }

    const toml::table& table_;
    std::string_view name_;
};

// The table `name` of the document: absent (nullptr) or a table; anything
// else is an error.
types::Result<const toml::table*, ErrorChain> find_table(const toml::table& document, std::string_view name) {
    const toml::node* node = document.get(name);
    // Callers have three results to keep apart: an error, a null pointer for an absent table, and
    // a table.
    if (node == nullptr) return static_cast<const toml::table*>(nullptr);
    if (!node->is_table()) {
        return types::unexpected(fault(
            fmt::format("invalid type for `{}`: expected a table, found {}", name, type_phrase(node->type())),
            node->source()));
    }
    return node->as_table();
}

// [notify]: the command is checked here, so that an unknown placeholder stops
// the start rather than every alert.
std::optional<ErrorChain> read_notify(const toml::table& table, NotifyConfig& out) {
    SectionReader reader(table, "notify");
    std::optional<std::vector<std::string>> command;
    // Presence is tested first so that `command = []` engages the optional and reaches
    // CommandTemplate::parse, while a missing key leaves out.command at its default.
    if (table.contains("command")) reader.read("command", command.emplace());
    std::optional<std::string> tier;
    reader.read("min_tier", tier);
    reader.read("watchlist", out.watchlist);
    reader.read("max_per_minute", out.max_per_minute, std::uint32_t{1}, NotifyConfig::kMaxPerMinute);
    reader.read("timeout_ms", out.timeout_ms, std::uint32_t{1}, NotifyConfig::kMaxTimeoutMs);
    // Has to come before the conversions below: refuse() keeps an earlier error, so it reports its
    // own problem just when `error` is still empty.
    if (reader.error) return reader.error;
    if (tier) {
        // Either case, as display.min_tier; but anything else is a mistake here.
        if (tier->size() == 1) (*tier)[0] = static_cast<char>(std::toupper(static_cast<unsigned char>((*tier)[0])));
        auto parsed = types::quality_tier_from_text(*tier);
        if (!parsed) {
            reader.refuse("min_tier", parsed.error());
            return reader.error;
        }
        out.min_tier = *parsed;
    }
    if (command) {
        auto parsed = notify::CommandTemplate::parse(*command);
        if (!parsed) {
            reader.refuse("command", parsed.error());
            return reader.error;
        }
        out.command = std::move(parsed).value();
    }
    return std::nullopt;
}

types::Result<Config, ErrorChain> map_document(const toml::table& document) {
    Config config;

    // All five are looked up before any key is read, so `notify = 3` is reported ahead of a
    // missing [agent] or a bad key inside it.
    auto agent = find_table(document, "agent");
    auto connection = find_table(document, "connection");
    auto rabbitmq = find_table(document, "rabbitmq");
    auto display = find_table(document, "display");
    auto notify = find_table(document, "notify");
    for (auto* found : {&agent, &connection, &rabbitmq, &display, &notify}) {
        // This catches tables of the wrong type; an absent one passes as a good Result holding
        // null. Hence the double dereference below, first the Result and then the pointer.
        if (!*found) return types::unexpected(found->error());
    }
    // [agent] and [display] must be present but may be empty, since their missing keys keep the
    // defaults.
    if (*agent == nullptr) return types::unexpected(ErrorChain("missing table `[agent]`"));
    if (*display == nullptr) return types::unexpected(ErrorChain("missing table `[display]`"));

    SectionReader agent_reader(**agent, "agent");
    agent_reader.read("id", config.agent.id);
    agent_reader.read("log_level", config.agent.log_level);
    if (agent_reader.error) return types::unexpected(*agent_reader.error);

    if (*connection != nullptr) {
        SectionReader reader(**connection, "connection");
        reader.read("websocket_url", config.connection.websocket_url);
        reader.read("api_key", config.connection.api_key);
        if (reader.error) return types::unexpected(*reader.error);
    }

    // An absent [rabbitmq] keeps the zero values; a present one starts from
    // the per-key defaults.
    if (*rabbitmq != nullptr) {
        // Set before the reads, which leave absent keys alone: a table with just `url` ends up
        // with a prefetch count of 10.
        config.rabbitmq.alerts_exchange = default_alerts_exchange();
        config.rabbitmq.prefetch_count = kDefaultPrefetchCount;
        SectionReader reader(**rabbitmq, "rabbitmq");
        reader.read("url", config.rabbitmq.url);
        reader.read("alerts_exchange", config.rabbitmq.alerts_exchange);
        reader.read("prefetch_count", config.rabbitmq.prefetch_count);
        reader.read("heartbeat_secs", config.rabbitmq.heartbeat_secs);
        reader.read("queue_type", config.rabbitmq.queue_type);
        // 0 is refused here, while heartbeat_secs and probe_secs accept it.
        reader.read("rpc_timeout_secs", config.rabbitmq.rpc_timeout_secs, std::uint16_t{1});
        reader.read("probe_secs", config.rabbitmq.probe_secs);
        if (reader.error) return types::unexpected(*reader.error);
    }

    SectionReader display_reader(**display, "display");
    auto& d = config.display;
    display_reader.read("max_alerts", d.max_alerts);
    // Taken as free text: "x" is no error here and min_quality_tier() turns it into C, whereas
    // notify.min_tier is parsed while loading.
    display_reader.read("min_tier", d.min_tier);
    display_reader.read("audio_alerts", d.audio_alerts);
    // The redraw timer needs a positive period.
    display_reader.read("update_interval_ms", d.update_interval_ms, std::uint64_t{1});
    display_reader.read("display_lines", d.display_lines);
    display_reader.read("display_mode", d.display_mode);
    display_reader.read("always_on_top", d.always_on_top);
    display_reader.read("color", d.color);
    display_reader.read("watchlist", d.watchlist);
    display_reader.read("watchlist_bell", d.watchlist_bell);
    display_reader.read("show_age", d.show_age);
    display_reader.read("fade_after_secs", d.fade_after_secs);
    display_reader.read("theme", d.theme);
    display_reader.read("up_color", d.up_color);
    display_reader.read("sync_output", d.sync_output);
    if (display_reader.error) return types::unexpected(*display_reader.error);

    if (*notify != nullptr) {
        if (auto error = read_notify(**notify, config.notify)) return types::unexpected(std::move(*error));
    }
    return config;
}

}  // namespace

types::Result<Config, ErrorChain> Config::from_file(const std::string& path) {
    auto text = read_whole_file(path);
    if (!text) return types::unexpected(ErrorChain(std::move(text).error()).context("Failed to read config: " + path));
    // Bad bytes are caught before parsing and reported as a failure to read, without a line or
    // column.
    if (!types::utf8::is_valid(*text)) {
        return types::unexpected(
            ErrorChain("stream did not contain valid UTF-8").context("Failed to read config: " + path));
    }
    return from_toml(*text, path);
}

// `path` names the source in messages and is not opened, so the text may come from anywhere.
types::Result<Config, ErrorChain> Config::from_toml(std::string_view text, const std::string& path) {
    auto fail = [&](ErrorChain cause) {
        return types::unexpected(std::move(cause).context("Failed to parse config: " + path));
    };
    toml::table document;
    // toml::parse reports mistakes by throwing; they become the same kind of error as the rest,
    // with the parser's line and column.
    try {
        document = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        return fail(fault(std::string(e.description()), e.source()));
    }
    // `document` has to live through this call, because the section readers point into its tables.
    // The values are copied out, so it can go afterwards.
    auto config = map_document(document);
    if (!config) return fail(std::move(config).error());
    return std::move(config).value();
}

types::QualityTier Config::min_quality_tier() const {
    // Full Unicode upper-casing maps every character to one or more
    // characters, so the upper-case form is a single byte only when the text
    // is one character whose upper case is ASCII. Apart from ASCII letters
    // themselves, only U+0131 (to I) and U+017F (to S) upper-case to ASCII,
    // so "A" and "B" come from exactly "a"/"A" and "b"/"B"; "ß" becomes "SS"
    // and, like everything else, means C.
    const std::string& tier = display.min_tier;
    if (tier == "a" || tier == "A") return types::QualityTier::A;
    if (tier == "b" || tier == "B") return types::QualityTier::B;
    return types::QualityTier::C;
}

}  // namespace alert_monitor_core
