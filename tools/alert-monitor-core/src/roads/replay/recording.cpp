/*
 * Writes received messages to a recording, one JSON object per line, and parses such lines back.
 * RecordFile::open accepts only a regular file; record then stamps, formats and appends each
 * message, and stops for good at the first failed write. A document is stored either as plain JSON
 * or as a JSON string, and parse_record_line tells the two apart by the kind of the value.
 */
#include "alert_monitor_core/roads/replay/recording.hpp"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "runtime/log.hpp"
#include "types/json_reader.hpp"
#include "types/json_write.hpp"
#include "types/safe_text.hpp"

namespace alert_monitor_core {

namespace {

auto logger() {
    static const auto log = runtime::log::get("alert_monitor_core::recording");
    return log;
}

// A JSON object or array that fits on one line goes in as it is.
bool embeds_as_is(std::string_view document) {
    // A line break is legal between JSON tokens but would split the record over two lines, so a
    // pretty-printed document goes in as a string.
    if (document.find_first_of("\r\n") != std::string_view::npos) return false;
    types::json::Reader reader(document);
    types::json::Kind kind;
    if (!reader.peek(kind) || (kind != types::json::Kind::object && kind != types::json::Kind::array)) return false;
    // The whole text must be one value: `{} {}` starts with a valid object, yet would break the
    // line around it.
    return reader.skip_value() && reader.finish();
}

std::string error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

// The digits below a microsecond are cut, not rounded: 123456789 ns gives `.123456Z`.
std::string rfc3339_micros(types::Timestamp t) {
    const auto c = types::civil_time(t);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", c.year, c.month, c.day, c.hour, c.minute, c.second,
                       c.nanos / 1000);
}

types::Timestamp system_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // Rounding down rather than toward zero keeps the remainder from being negative, as the
    // unsigned nanoseconds need: -0.25 s becomes -1 s and 750000000 ns.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
    return types::Timestamp{seconds.count(), static_cast<std::uint32_t>(nanos.count())};
}

// `{"a":1}` is embedded as it stands; the cut-off `{"a":1` is not valid JSON and becomes an
// escaped string, so even a broken message leaves a readable line. A document that is itself a
// bare string or number is also stored as a string.
std::string record_line(types::Timestamp received_at, Road road, std::string_view document) {
    std::string line = fmt::format(R"({{"received_at":"{}","road":"{}","document":)", rfc3339_micros(received_at),
                                   road_name(road));
    if (embeds_as_is(document)) {
        line += document;
    } else {
        types::json::append_string(line, document);
    }
    line += '}';
    return line;
}

// Accepts the keys in any order and skips unknown ones; of a repeated key the last value stands.
// Errors come back as text, with no partly filled message.
types::Result<RecordedMessage, std::string> parse_record_line(std::string_view line) {
    using types::json::Kind;
    types::json::Reader reader(line);
    RecordedMessage message;
    bool has_time = false, has_road = false, has_document = false;
    auto fault = [&]() -> types::Result<RecordedMessage, std::string> {
        return types::unexpected(reader.error().to_string());
    };
    if (!reader.begin_object()) return fault();
    std::string_view key;
    bool done = false;
    // next_key ends the loop both at the closing brace and on malformed input; the has_error check
    // after the loop tells them apart.
    for (std::size_t index = 0; reader.next_key(index, key, done) && !done; ++index) {
        std::string_view text;
        if (key == "received_at") {
            if (!reader.read_string(text)) return fault();
            auto time = types::parse_rfc3339(text);
            if (!time) return types::unexpected("received_at: " + time.error());
            message.received_at = *time;
            has_time = true;
        } else if (key == "road") {
            if (!reader.read_string(text)) return fault();
            if (text == road_name(Road::broker)) {
                message.road = Road::broker;
            } else if (text == road_name(Road::websocket)) {
                message.road = Road::websocket;
            } else {
                return types::unexpected(fmt::format("unknown road {}", types::quote_for_log(text)));
            }
            has_road = true;
        } else if (key == "document") {
            Kind kind;
            if (!reader.peek(kind)) return fault();
            if (kind == Kind::string) {
                if (!reader.read_string(text)) return fault();
                message.document = text;
            } else if (kind == Kind::object || kind == Kind::array) {
                const std::size_t start = reader.position();
                if (!reader.skip_value()) return fault();
                // The document is cut out of the line byte for byte, not written anew from parsed
                // values, so its spacing and number formats survive.
                message.document = line.substr(start, reader.position() - start);
            } else {
                return types::unexpected(std::string("document is neither a string, an object nor an array"));
            }
            has_document = true;
        } else if (!reader.skip_value()) {
            return fault();
        }
    }
    if (reader.has_error() || !reader.finish()) return fault();
    if (!has_time || !has_road || !has_document) {
        return types::unexpected(std::string("received_at, road and document are all required"));
    }
    return message;
}

// Shared by the copies of a RecordFile, such as those held by the recording closures; the last one
// to go closes the descriptor. `mutex` guards `failed` and keeps the writes of one line together.
struct RecordFile::State {
    ~State() { ::close(fd); }

    int fd = -1;
    std::string path;
    std::mutex mutex;
    bool failed = false;
};

types::Result<RecordFile, ErrorChain> RecordFile::open(const std::string& path) {
    auto refused = [&](std::string why) {
        return types::unexpected(ErrorChain(std::move(why)).context("Failed to open the recording " + path));
    };
    // O_NONBLOCK keeps a FIFO from holding the open up; it is refused below.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        // O_NOFOLLOW makes open fail with ELOOP when the path ends in a symbolic link, and the
        // system's text for that code speaks of too many levels of links.
        return refused(errno == ELOOP ? std::string("it is a symbolic link") : error_text(errno));
    }
    // From here the state owns the descriptor, so the refusals below close it by returning.
    auto state = std::make_shared<State>();
    state->fd = fd;
    state->path = path;
    struct stat info{};
    if (::fstat(fd, &info) != 0) return refused(error_text(errno));
    // Checked on the open descriptor rather than the path, so the answer is about the very file
    // that will be written.
    if (!S_ISREG(info.st_mode)) return refused("not a regular file");
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return RecordFile(std::move(state));
}

// The line is built before the lock is taken, so threads wait only for each other's writes. Lines
// land in the order the lock is won, which may differ slightly from the order of their timestamps.
void RecordFile::record(Road road, std::string_view document, types::Timestamp received_at) const {
    std::string line = record_line(received_at, road, document);
    line += '\n';
    const std::lock_guard lock(state_->mutex);
    // A failed write may leave half a line at the end of the file; writing on would glue the next
    // record to it.
    if (state_->failed) return;
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t n = ::write(state_->fd, rest.data(), rest.size());
        // A signal arrived before anything was written: the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        // A return of zero sets no errno, hence the fixed text for it; treating it as a failure
        // also keeps the loop from spinning.
        if (n <= 0) {
            state_->failed = true;
            logger()->error("Failed to write the recording {}: {}; recording stopped",
                            types::quote_for_log(state_->path), n < 0 ? error_text(errno) : "nothing written");
            return;
        }
        // A write may take only part: 500 of 800 bytes leaves 300 for the next round.
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Once false it stays false, as nothing resets `failed`.
bool RecordFile::recording() const {
    const std::lock_guard lock(state_->mutex);
    return !state_->failed;
}

}  // namespace alert_monitor_core
