#pragma once
// Recordings of what a source received: one JSON object per line,
//   {"received_at":"2026-01-05T14:30:00.123456Z","road":"broker","document":{...}}
// with the message itself as "document": embedded as it came when it is a JSON
// object or array on one line, otherwise as a JSON string of its text.
// Log target: alert_monitor_core::recording.

#include <memory>
#include <string>
#include <string_view>

#include "alert_monitor_core/error_chain.hpp"
#include "alert_monitor_core/roads/road.hpp"
#include "types/result.hpp"
#include "types/timestamp.hpp"

namespace alert_monitor_core {

// One record, without its newline.
std::string record_line(types::Timestamp received_at, Road road, std::string_view document);

struct RecordedMessage {
    types::Timestamp received_at;
    Road road = Road::broker;
    std::string document;  // the message's text as it was received

    friend bool operator==(const RecordedMessage&, const RecordedMessage&) = default;
};

// Reads one record; the error says what is wrong with the line.
types::Result<RecordedMessage, std::string> parse_record_line(std::string_view line);

// "2026-01-05T14:30:00.123456Z": UTC, always six fraction digits.
std::string rfc3339_micros(types::Timestamp t);

// The current time.
types::Timestamp system_now();

// A recording being written. Copies share the file; every copy may record
// from any thread.
class RecordFile {
public:
    // Opens `path` to append, creating it with mode 0600; a symbolic link as
    // the last part of the path, or anything but a regular file, is refused.
    static types::Result<RecordFile, ErrorChain> open(const std::string& path);

    // Appends one record stamped `received_at`. The first failed write is
    // logged, and nothing is recorded after it.
    void record(Road road, std::string_view document, types::Timestamp received_at = system_now()) const;

    // False once a write has failed.
    bool recording() const;

private:
    struct State;
    explicit RecordFile(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace alert_monitor_core
