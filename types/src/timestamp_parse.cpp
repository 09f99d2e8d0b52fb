/*
 * Turns an RFC 3339 date-time into seconds since 1970 in UTC plus nanoseconds, or into a message
 * naming the fault. A Cursor moves over the text once, left to right, and the first fault in its
 * shape ends the parse. Ranges of the date and time fields are checked after the whole text has
 * been read, so trailing input is reported before a month of 13.
 */
#include "types/timestamp.hpp"

namespace types {
namespace {

constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years start in March here, which puts the leap day last. For 2026-01-05, y becomes 2025, era
    // 5, yoe 25, doy 310 and doe 9441, which gives day 20458.
    y -= m <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first. January of year 0
    // becomes y = -1, era -1 and yoe 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + static_cast<std::int64_t>(doe) - 719'468;
}

// Needs m in 1 to 12, as it indexes the table with m - 1; the caller's || chain tests the month
// before it gets here.
constexpr unsigned days_in_month(std::int64_t y, unsigned m) {
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

class Cursor {
public:
    explicit Cursor(std::string_view s) : s_(s) {}
    bool at_end() const { return i_ >= s_.size(); }
    // Call it only when at_end() is false, since there is no bounds check.
    char peek() const { return s_[i_]; }
    void skip() { ++i_; }

    // Exactly `n` digits; "" on success, else the fault.
    const char* digits(int n, unsigned& out) {
        out = 0;
        for (int k = 0; k < n; ++k) {
            if (at_end()) return "premature end of input";
            const char c = s_[i_];
            if (c < '0' || c > '9') return "input contains invalid characters";
            out = out * 10 + static_cast<unsigned>(c - '0');
            ++i_;
        }
        return "";
    }
    const char* literal(char expected) {
        if (at_end()) return "premature end of input";
        if (s_[i_] != expected) return "input contains invalid characters";
        ++i_;
        return "";
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

Result<Timestamp, std::string> parse_rfc3339(std::string_view text) {
    Cursor c(text);
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    auto fault = [](const char* message) { return unexpected(std::string(message)); };
    const char* f = "";
    // The faults are C strings, so * reads the first character: zero for "" means success and lets
    // the chain go on, and any other character stops it with f holding the message.
    if (*(f = c.digits(4, year)) || *(f = c.literal('-')) || *(f = c.digits(2, month)) ||
        *(f = c.literal('-')) || *(f = c.digits(2, day))) {
        return fault(f);
    }
    if (c.at_end()) return fault("no time after the date (THH:MM:SS)");
    if (c.peek() != 'T' && c.peek() != 't' && c.peek() != ' ') return fault("input contains invalid characters");
    c.skip();
    if (*(f = c.digits(2, hour)) || *(f = c.literal(':')) || *(f = c.digits(2, minute)) ||
        *(f = c.literal(':')) || *(f = c.digits(2, second))) {
        return fault(f);
    }
    std::uint32_t nanos = 0;
    if (!c.at_end() && c.peek() == '.') {
        c.skip();
        int count = 0;
        while (!c.at_end() && c.peek() >= '0' && c.peek() <= '9') {
            // Nine digits is the limit of a nanosecond field, and 999999999 still fits in 32 bits.
            // A tenth digit is refused, not rounded.
            if (++count > 9) return fault("input contains invalid characters");
            nanos = nanos * 10 + static_cast<std::uint32_t>(c.peek() - '0');
            c.skip();
        }
        if (count == 0) return fault(c.at_end() ? "premature end of input" : "input contains invalid characters");
        // Scales a short fraction to nanoseconds: .5 is read as 5 and multiplied by ten eight
        // times to 500000000.
        for (int k = count; k < 9; ++k) nanos *= 10;
    }
    if (c.at_end()) return fault("no UTC offset after the time (Z or +HH:MM)");
    std::int64_t offset = 0;
    const char sign = c.peek();
    if (sign == 'Z' || sign == 'z') {
        c.skip();
    } else if (sign == '+' || sign == '-') {
        c.skip();
        unsigned oh = 0, om = 0;
        if (*(f = c.digits(2, oh)) || *(f = c.literal(':')) || *(f = c.digits(2, om))) return fault(f);
        if (oh > 23 || om > 59) return fault("input is out of range");
        // Local time is UTC plus the offset, so it is subtracted below: 09:30 at -05:00 has offset
        // -18000 and becomes 14:30 UTC.
        offset = (static_cast<std::int64_t>(oh) * 60 + om) * 60 * (sign == '-' ? -1 : 1);
    } else {
        return fault("input contains invalid characters");
    }
    if (!c.at_end()) return fault("trailing input");

    // A leap second (:60) is kept as the first instant of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
        second > 60) {
        return fault("input is out of range");
    }
    const std::int64_t days = days_from_civil(year, month, day);
    const std::int64_t seconds = days * 86'400 + hour * 3600 + minute * 60 + second - offset;
    return Timestamp{seconds, nanos};
}

}  // namespace types
