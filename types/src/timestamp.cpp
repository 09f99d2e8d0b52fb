#include "types/timestamp.hpp"

#include <ctime>
#include <iterator>
#include <limits>

#include <fmt/format.h>

namespace types {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date, valid for every day an
// int64 can count without overflow (H. Hinnant's civil_from_days, in 400-year eras).
constexpr CivilDate civil_from_days(std::int64_t days) {
    days += 719'468;  // shift the epoch to 0000-03-01
    const std::int64_t era = floor_div(days, 146'097);
    const auto doe = static_cast<std::uint64_t>(days - era * 146'097);             // [0, 146096]
    const std::uint64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;  // [0, 399]
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);             // [0, 365]
    const std::uint64_t mp = (5 * doy + 2) / 153;                                   // [0, 11], March first
    const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

static_assert(civil_from_days(0).year == 1970 && civil_from_days(0).month == 1 && civil_from_days(0).day == 1);
static_assert(civil_from_days(-719'528).year == 0 && civil_from_days(-719'528).month == 1);
static_assert(civil_from_days(-719'529).year == -1 && civil_from_days(-719'529).day == 31);

}  // namespace

CivilTime civil_time(Timestamp t, std::int32_t utc_offset_seconds) {
    // Split first and add the offset to the second of the day, so that no sum
    // can overflow even at the ends of the 64-bit range.
    std::int64_t days = floor_div(t.seconds, kSecondsPerDay);
    std::int64_t second_of_day = t.seconds % kSecondsPerDay;
    if (second_of_day < 0) second_of_day += kSecondsPerDay;
    second_of_day += utc_offset_seconds;
    const std::int64_t carry = floor_div(second_of_day, kSecondsPerDay);
    days += carry;
    second_of_day -= carry * kSecondsPerDay;

    const CivilDate date = civil_from_days(days);
    CivilTime out;
    out.year = date.year;
    out.month = date.month;
    out.day = date.day;
    out.hour = static_cast<unsigned>(second_of_day / 3600);
    out.minute = static_cast<unsigned>(second_of_day / 60 % 60);
    out.second = static_cast<unsigned>(second_of_day % 60);
    out.nanos = t.nanos;
    return out;
}

std::string to_rfc3339_utc(Timestamp t) {
    const CivilTime c = civil_time(t, 0);
    std::string out;
    out.reserve(40);
    if (c.year >= 0 && c.year <= 9999) {
        fmt::format_to(std::back_inserter(out), "{:04}", c.year);
    } else {
        fmt::format_to(std::back_inserter(out), "{:+05}", c.year);
    }
    fmt::format_to(std::back_inserter(out), "-{:02}-{:02}T{:02}:{:02}:{:02}", c.month, c.day, c.hour, c.minute,
                   c.second);
    if (c.nanos != 0) {
        if (c.nanos % 1'000'000 == 0) {
            fmt::format_to(std::back_inserter(out), ".{:03}", c.nanos / 1'000'000);
        } else if (c.nanos % 1'000 == 0) {
            fmt::format_to(std::back_inserter(out), ".{:06}", c.nanos / 1'000);
        } else {
            fmt::format_to(std::back_inserter(out), ".{:09}", c.nanos);
        }
    }
    out += "+00:00";
    return out;
}

LocalDateTime to_local(Timestamp t) {
    // The instant is kept as it is; only the offset comes from the zone, so the
    // local value always denotes the input instant, whatever the zone's gaps and
    // overlaps. An instant the C library cannot place (beyond time_t or the
    // years of struct tm) is shown at offset zero.
    LocalDateTime out{t, 0};
    if constexpr (sizeof(std::time_t) < sizeof(t.seconds)) {
        if (t.seconds < std::numeric_limits<std::time_t>::min() ||
            t.seconds > std::numeric_limits<std::time_t>::max()) {
            return out;
        }
    }
    const auto seconds = static_cast<std::time_t>(t.seconds);
    std::tm fields{};
    if (::localtime_r(&seconds, &fields) != nullptr) {
        out.utc_offset_seconds = static_cast<std::int32_t>(fields.tm_gmtoff);
    }
    return out;
}

}  // namespace types
