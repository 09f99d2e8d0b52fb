#include "screen/fit_value.hpp"

#include <cctype>

#include "screen/text_columns.hpp"

namespace alert_monitor_tui {

namespace {

bool is_digit(char c) noexcept { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// A number with digits after its decimal point: [begin, point) the whole
// part, (point, end) the fraction.
struct Decimal {
    std::size_t begin = 0;
    std::size_t point = 0;
    std::size_t end = 0;
};

// The right-most number of `s` that ends before `limit` and has a fraction.
bool last_decimal(std::string_view s, std::size_t limit, Decimal& out) {
    std::size_t i = limit;
    while (i > 0) {
        --i;
        if (!is_digit(s[i])) continue;
        const std::size_t end = i + 1;
        while (i > 0 && is_digit(s[i - 1])) --i;
        // s[i, end) are digits: a fraction when a point and whole digits come before.
        if (i >= 2 && s[i - 1] == '.' && is_digit(s[i - 2])) {
            std::size_t begin = i - 2;
            while (begin > 0 && is_digit(s[begin - 1])) --begin;
            out = {begin, i - 1, end};
            return true;
        }
    }
    return false;
}

// The number's digits rounded half up to `keep` digits after the point (none:
// no point either).
std::string rounded(std::string_view whole, std::string_view fraction, std::size_t keep) {
    std::string digits = std::string(whole) + std::string(fraction.substr(0, keep));
    if (fraction[keep] >= '5') {
        std::size_t i = digits.size();
        for (;;) {
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                break;
            }
            --i;
            if (digits[i] != '9') {
                ++digits[i];
                break;
            }
            digits[i] = '0';
        }
    }
    const std::size_t whole_digits = digits.size() - keep;
    if (keep > 0) digits.insert(whole_digits, ".");
    return digits;
}

}  // namespace

std::string fit_value(std::string_view value, std::size_t cells, bool unicode) {
    if (text::cells(value) <= cells) return std::string(value);
    const std::string original(value);
    std::string shortened = original;
    // Numbers left of `limit` in the original still have their fraction.
    std::size_t limit = original.size();
    std::string tail;  // what follows `limit`, with its numbers already rounded
    Decimal number;
    while (last_decimal(original, limit, number)) {
        const std::string_view whole = std::string_view(original).substr(number.begin, number.point - number.begin);
        const std::string_view fraction = std::string_view(original).substr(number.point + 1, number.end - number.point - 1);
        const std::string_view after = std::string_view(original).substr(number.end, limit - number.end);
        for (std::size_t keep = fraction.size(); keep-- > 0;) {
            shortened = original.substr(0, number.begin) + rounded(whole, fraction, keep) + std::string(after) + tail;
            if (text::cells(shortened) <= cells) return shortened;
        }
        tail = rounded(whole, fraction, 0) + std::string(after) + tail;
        limit = number.begin;
    }
    if (cells == 0) return {};
    std::string cut;
    text::append_first_cells(cut, shortened, cells - 1);
    cut += unicode ? "…" : "~";
    return cut;
}

}  // namespace alert_monitor_tui
