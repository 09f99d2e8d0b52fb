#pragma once
// UTC instants as they travel in RFC 3339 text, and their local-zone form.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "types/result.hpp"

namespace types {

// An instant in UTC: whole seconds since 1970-01-01T00:00:00Z plus nanoseconds.
// 64-bit seconds cover every year an RFC 3339 text can name, including the
// years just outside 0000..9999 that an offset can push an instant into.
struct Timestamp {
    std::int64_t seconds = 0;
    std::uint32_t nanos = 0;  // 0..999'999'999

    friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

// An instant together with the UTC offset of the zone it is shown in.
struct LocalDateTime {
    Timestamp instant;
    std::int32_t utc_offset_seconds = 0;

    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// Calendar fields of an instant seen at a given offset.
struct CivilTime {
    std::int64_t year = 1970;
    unsigned month = 1;   // 1..12
    unsigned day = 1;     // 1..31
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    std::uint32_t nanos = 0;
};

// RFC 3339 date-time with an explicit offset ("Z" or "+hh:mm"/"-hh:mm"), an
// optional fraction of up to nine digits. On failure: the date parser's message.
Result<Timestamp, std::string> parse_rfc3339(std::string_view text);

// "2026-01-05T14:30:00.250+00:00": a fraction of 3, 6 or 9 digits only when
// non-zero, always "+00:00"; years outside 0..9999 keep their sign.
std::string to_rfc3339_utc(Timestamp t);

// The same instant at the offset that the process's local zone (TZ) has then.
LocalDateTime to_local(Timestamp t);

CivilTime civil_time(Timestamp t, std::int32_t utc_offset_seconds = 0);
inline CivilTime civil_time(const LocalDateTime& t) { return civil_time(t.instant, t.utc_offset_seconds); }

}  // namespace types
