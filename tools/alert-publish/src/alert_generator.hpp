#pragma once
// Realistic evaluated-alert documents for demos, tests and benchmarks: a fixed
// universe of symbols with company facts and a price each, every alert kind
// with details that match it, all three quality tiers, breaking news now and
// then. Every document is one well-formed evaluated alert.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "types/timestamp.hpp"

namespace alert_publish {

class AlertGenerator {
public:
    explicit AlertGenerator(std::uint64_t seed);

    // The next alert as one JSON object (no trailing newline), stamped `now`.
    std::string next(types::Timestamp now);

    // A body no evaluated-alert reader accepts (to show dead-lettering).
    static std::string invalid_body(std::uint64_t sequence);

private:
    // One symbol of the universe with the facts sent about it and its price,
    // which moves with every alert about it.
    struct Symbol {
        std::string ticker;
        bool has_company_data = false;
        std::string company_name, sector, industry, country;
        double market_cap = 0;
        std::int64_t float_shares = 0;
        double short_percent = 0;
        double price = 0, previous_close = 0, hod = 0, lod = 0;
        std::uint32_t hod_breaks = 0, lod_breaks = 0;
    };
    std::mt19937_64 rng_;
    std::vector<Symbol> symbols_;
    std::uint64_t sequence_ = 0;
};

// The current time as an instant.
types::Timestamp now_utc();

}  // namespace alert_publish
