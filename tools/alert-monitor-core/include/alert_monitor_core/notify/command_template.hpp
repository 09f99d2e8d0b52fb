#pragma once
// The notify command as configured: a program and its arguments, each
// argument text with placeholders such as {symbol}. Expanding it never
// changes the number of arguments, and every value put in is screen-safe
// text, so an alert can neither add an argument nor carry a control
// character or a newline into one.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "types/result.hpp"

namespace alert_monitor_core {

struct AlertRow;

namespace notify {

enum class Placeholder : std::uint8_t { symbol, tier, type, price, move, company, headline, time };
inline constexpr std::size_t kPlaceholderCount = 8;

// What each placeholder stands for, indexed by Placeholder.
using PlaceholderValues = std::array<std::string, kPlaceholderCount>;

// {symbol} "AAPL", {tier} "A", {type} "HOD Break", {price} "$12.50",
// {move} "+4.17%", {company} and {headline} (empty when unknown), {time}
// "14:30:05" in the local time zone.
PlaceholderValues values_of(const AlertRow& row);

// The summary run after a minute that held alerts back: {symbol} is
// "N more alerts", everything else empty.
PlaceholderValues summary_values(std::size_t held_back);

// Arguments allowed in a command, and bytes in one argument as written.
inline constexpr std::size_t kMaxArguments = 64;
inline constexpr std::size_t kMaxArgumentBytes = 4096;

class CommandTemplate {
public:
    // "{name}" is a placeholder, "{{" and "}}" stand for "{" and "}". Errors
    // name the fault: an empty command or program, an unknown or unclosed
    // placeholder, a NUL byte, too many or too long arguments.
    static types::Result<CommandTemplate, std::string> parse(const std::vector<std::string>& command);

    // The program (argv[0], never expanded) and the expanded arguments.
    std::vector<std::string> expand(const PlaceholderValues& values) const;
    const std::string& program() const noexcept { return program_; }

    friend bool operator==(const CommandTemplate&, const CommandTemplate&) = default;

private:
    // A literal text, or one placeholder.
    struct Piece {
        bool is_placeholder = false;
        Placeholder placeholder = Placeholder::symbol;
        std::string text;

        friend bool operator==(const Piece&, const Piece&) = default;
    };
    std::string program_;
    std::vector<std::vector<Piece>> arguments_;
};

}  // namespace notify
}  // namespace alert_monitor_core
