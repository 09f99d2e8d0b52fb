/*
 * Parses a notify command, given as a list of strings, into a program name and argument pieces,
 * and fills those pieces in for each run. parse() does the checks and the name lookup once, so
 * expand() only joins text. Argument boundaries are settled before values go in, so a headline
 * with spaces or quotes stays within its one argument.
 */
#include "alert_monitor_core/notify/command_template.hpp"

#include <fmt/format.h>

#include "alert_monitor_core/rows/alert_row.hpp"
#include "types/safe_text.hpp"

namespace alert_monitor_core::notify {
namespace {

// The position in this list is the Placeholder value, so this order, the enum and the list in
// values_of() must change together.
constexpr std::array<std::string_view, kPlaceholderCount> kNames{"symbol", "tier",     "type",    "price",
                                                                 "move",   "company",  "headline", "time"};

types::Result<Placeholder, std::string> placeholder_named(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) return static_cast<Placeholder>(i);
    }
    return types::unexpected(fmt::format("unknown placeholder `{{{}}}`", types::safe_for_log(name)));
}

}  // namespace

// Values stand in the order of kNames. A missing company name or headline becomes empty text; a
// price of 3.5 gives "$3.50" and a move of 5 gives "+5.00%".
PlaceholderValues values_of(const AlertRow& row) {
    const auto at = types::civil_time(row.timestamp);
    return {
        row.symbol,
        std::string(types::to_string(row.tier)),
        row.alert_type_display,
        fmt::format("${:.2f}", row.price),
        fmt::format("{:+.2f}%", row.move_percent),
        row.company_name.value_or(""),
        row.news_headline.value_or(""),
        fmt::format("{:02}:{:02}:{:02}", at.hour, at.minute, at.second),
    };
}

// Only the symbol is filled in, for example "7 more alerts"; an argument made of any other
// placeholder alone comes out empty.
PlaceholderValues summary_values(std::size_t held_back) {
    PlaceholderValues values;
    values[static_cast<std::size_t>(Placeholder::symbol)] = fmt::format("{} more alerts", held_back);
    return values;
}

types::Result<CommandTemplate, std::string> CommandTemplate::parse(const std::vector<std::string>& command) {
    if (command.empty()) return types::unexpected(std::string("the command is empty"));
    if (command.front().empty()) return types::unexpected(std::string("the program name is empty"));
    if (command.size() > kMaxArguments) {
        return types::unexpected(fmt::format("more than {} arguments", kMaxArguments));
    }
    CommandTemplate parsed;
    for (std::size_t index = 0; index < command.size(); ++index) {
        const std::string_view text = command[index];
        if (text.size() > kMaxArgumentBytes) {
            return types::unexpected(fmt::format("argument {} is longer than {} bytes", index, kMaxArgumentBytes));
        }
        // The arguments are passed on as C strings, which would end at the NUL and lose the rest.
        if (text.find('\0') != std::string_view::npos) {
            return types::unexpected(fmt::format("argument {} holds a NUL character", index));
        }
    }
    // Braces in the program name are not placeholders, so an alert's values never decide which
    // program runs.
    parsed.program_ = command.front();
    for (std::size_t index = 1; index < command.size(); ++index) {
        std::string_view rest = command[index];
        std::vector<Piece> pieces;
        // Gives the literal piece to append to, opening a new one at the start or after a
        // placeholder, so neighbouring text stays in one piece.
        auto literal = [&pieces]() -> std::string& {
            if (pieces.empty() || pieces.back().is_placeholder) pieces.push_back(Piece{});
            return pieces.back().text;
        };
        // For "{symbol}: {{x}}" this yields the symbol placeholder and then the literal ": {x}".
        while (!rest.empty()) {
            const std::size_t brace = rest.find_first_of("{}");
            literal() += rest.substr(0, brace);
            if (brace == std::string_view::npos) break;
            const char c = rest[brace];
            rest.remove_prefix(brace);
            if (rest.size() > 1 && rest[1] == c) {  // "{{" or "}}"
                literal() += c;
                rest.remove_prefix(2);
            } else if (c == '}') {
                // A single closing brace with no opening one is kept as plain text.
                literal() += c;
                rest.remove_prefix(1);
            } else {
                const std::size_t close = rest.find('}');
                if (close == std::string_view::npos) {
                    return types::unexpected(fmt::format("unclosed placeholder in argument {}", index));
                }
                // The name lies between the braces: with close at 7, "{symbol}" takes six
                // characters from position 1. "{}" gives an empty name, which is refused as
                // unknown.
                auto placeholder = placeholder_named(rest.substr(1, close - 1));
                if (!placeholder) return types::unexpected(std::move(placeholder).error());
                pieces.push_back(Piece{.is_placeholder = true, .placeholder = *placeholder, .text = {}});
                rest.remove_prefix(close + 1);
            }
        }
        // An empty argument has no pieces but is still added, so it keeps its place in the
        // argument list.
        parsed.arguments_.push_back(std::move(pieces));
    }
    return parsed;
}

std::vector<std::string> CommandTemplate::expand(const PlaceholderValues& values) const {
    std::vector<std::string> argv;
    argv.reserve(arguments_.size() + 1);
    argv.push_back(program_);
    for (const auto& pieces : arguments_) {
        std::string& argument = argv.emplace_back();
        for (const Piece& piece : pieces) {
            if (piece.is_placeholder) {
                // Only the inserted values are made safe; the literal text of the template goes in
                // unchanged.
                types::append_safe_for_screen(argument, values[static_cast<std::size_t>(piece.placeholder)]);
            } else {
                argument += piece.text;
            }
        }
    }
    return argv;
}

}  // namespace alert_monitor_core::notify
