/*
 * Converts four enums to and from their text names and words the message for a name that fits
 * none. One table per enum serves both directions: the enumerator's value is the index of its
 * name, so tables and enum declarations must list the same order, counting from zero.
 */
#include "types/core.hpp"

#include <array>

#include <fmt/format.h>

namespace types {
namespace {

constexpr std::array<std::string_view, 3> kTierNames{"A", "B", "C"};
constexpr std::array<std::string_view, 4> kSessionNames{"premarket", "regular", "afterhours", "unknown"};
constexpr std::array<std::string_view, 5> kAlertTypeNames{"hod_break", "lod_break", "volume_acceleration",
                                                          "top_reversal", "bottom_reversal"};
constexpr std::array<std::string_view, 3> kRecommendationNames{"TAKE", "CAUTION", "PASS"};

template <class Enum, std::size_t N>
Result<Enum, std::string> from_names(const std::array<std::string_view, N>& names, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i) {
        // The match is exact and case-sensitive. "B" stands at index 1 of kTierNames and becomes
        // the enumerator with value 1, while "b" ends in the error message.
        if (names[i] == text) return static_cast<Enum>(i);
    }
    return unexpected(unknown_variant_message(text, names));
}

}  // namespace

// The value indexes the table without a range check, so it has to be a declared enumerator; the
// three overloads below work alike.
std::string_view to_string(QualityTier tier) noexcept { return kTierNames[static_cast<std::size_t>(tier)]; }

std::string_view to_string(TradingSession session) noexcept {
    return kSessionNames[static_cast<std::size_t>(session)];
}

std::string_view to_string(AlertType type) noexcept { return kAlertTypeNames[static_cast<std::size_t>(type)]; }

std::string_view to_string(TradeRecommendation recommendation) noexcept {
    return kRecommendationNames[static_cast<std::size_t>(recommendation)];
}

Result<QualityTier, std::string> quality_tier_from_text(std::string_view text) {
    return from_names<QualityTier>(kTierNames, text);
}

Result<TradingSession, std::string> trading_session_from_text(std::string_view text) {
    return from_names<TradingSession>(kSessionNames, text);
}

Result<AlertType, std::string> alert_type_from_text(std::string_view text) {
    return from_names<AlertType>(kAlertTypeNames, text);
}

Result<TradeRecommendation, std::string> trade_recommendation_from_text(std::string_view text) {
    return from_names<TradeRecommendation>(kRecommendationNames, text);
}

// Has three endings, by the number of expected names: "nothing", one quoted name, or a list.
// "HOLD" as a recommendation gives "unknown variant `HOLD`, expected one of `TAKE`, `CAUTION`,
// `PASS`".
std::string unknown_variant_message(std::string_view found, std::span<const std::string_view> expected) {
    std::string out = fmt::format("unknown variant `{}`, expected ", found);
    if (expected.empty()) {
        out += "nothing";
        return out;
    }
    if (expected.size() == 1) {
        out += fmt::format("`{}`", expected[0]);
        return out;
    }
    out += "one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("`{}`", expected[i]);
    }
    return out;
}

}  // namespace types
