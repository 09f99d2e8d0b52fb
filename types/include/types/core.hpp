#pragma once
// Enumerations shared by the configuration, the alert messages and the display.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "types/result.hpp"

namespace types {

// Best first: A < B < C in declaration order, which the tier filter relies on.
enum class QualityTier : std::uint8_t { A = 0, B = 1, C = 2 };

enum class TradingSession : std::uint8_t { premarket = 0, regular = 1, afterhours = 2, unknown = 3 };

enum class AlertType : std::uint8_t {
    hod_break = 0,
    lod_break = 1,
    volume_acceleration = 2,
    top_reversal = 3,
    bottom_reversal = 4,
};

enum class TradeRecommendation : std::uint8_t { TAKE = 0, CAUTION = 1, PASS = 2 };

// "A", "B" or "C".
std::string_view to_string(QualityTier tier) noexcept;
std::string_view to_string(TradingSession session) noexcept;
std::string_view to_string(AlertType type) noexcept;
std::string_view to_string(TradeRecommendation recommendation) noexcept;

// Exact, case-sensitive spellings. The error text is
// "unknown variant `x`, expected one of `A`, `B`, `C`".
Result<QualityTier, std::string> quality_tier_from_text(std::string_view text);
Result<TradingSession, std::string> trading_session_from_text(std::string_view text);
Result<AlertType, std::string> alert_type_from_text(std::string_view text);
Result<TradeRecommendation, std::string> trade_recommendation_from_text(std::string_view text);

// "unknown variant `{found}`, expected one of `a`, `b`, ..." — shared by every
// enumeration read from JSON.
std::string unknown_variant_message(std::string_view found, std::span<const std::string_view> expected);

}  // namespace types
