#include "alert_generator.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace alert_publish {

using nlohmann::json;


namespace {

struct Company {
    std::string_view ticker, name, sector, industry, country;
    double market_cap;
    std::int64_t float_shares;
    double price;
};

// Small caps, the kind of symbol these alerts are about, and a few large ones.
constexpr std::array<Company, 24> kCompanies{{
    {"SOUN", "SoundHound AI Inc", "Technology", "Software - Application", "US", 4.1e9, 351'000'000, 11.42},
    {"MARA", "MARA Holdings Inc", "Financial Services", "Capital Markets", "US", 5.6e9, 290'000'000, 17.85},
    {"RIOT", "Riot Platforms Inc", "Financial Services", "Capital Markets", "US", 3.4e9, 310'000'000, 9.64},
    {"PLUG", "Plug Power Inc", "Industrials", "Electrical Equipment & Parts", "US", 1.9e9, 780'000'000, 2.31},
    {"LCID", "Lucid Group Inc", "Consumer Cyclical", "Auto Manufacturers", "US", 7.2e9, 1'050'000'000, 2.87},
    {"NIO", "NIO Inc", "Consumer Cyclical", "Auto Manufacturers", "CN", 9.8e9, 1'600'000'000, 4.62},
    {"SIRI", "Sirius XM Holdings", "Communication Services", "Entertainment", "US", 8.1e9, 339'000'000, 23.90},
    {"HOLO", "MicroCloud Hologram Inc", "Technology", "Electronic Components", "CN", 3.2e7, 12'400'000, 1.94},
    {"BBAI", "BigBear.ai Holdings", "Technology", "Information Technology Services", "US", 8.9e8, 210'000'000, 3.57},
    {"IONQ", "IonQ Inc", "Technology", "Computer Hardware", "US", 9.3e9, 205'000'000, 41.18},
    {"RGTI", "Rigetti Computing Inc", "Technology", "Semiconductors", "US", 3.1e9, 270'000'000, 11.06},
    {"QUBT", "Quantum Computing Inc", "Technology", "Computer Hardware", "US", 1.4e9, 130'000'000, 9.82},
    {"GME", "GameStop Corp", "Consumer Cyclical", "Specialty Retail", "US", 1.2e10, 410'000'000, 27.35},
    {"AMC", "AMC Entertainment", "Communication Services", "Entertainment", "US", 1.3e9, 370'000'000, 3.96},
    {"FFIE", "Faraday Future Intelligent", "Consumer Cyclical", "Auto Manufacturers", "US", 4.6e7, 38'000'000, 0.87},
    {"MULN", "Mullen Automotive Inc", "Consumer Cyclical", "Auto Manufacturers", "US", 1.1e7, 9'800'000, 0.41},
    {"TSLA", "Tesla Inc", "Consumer Cyclical", "Auto Manufacturers", "US", 1.1e12, 2'800'000'000, 348.20},
    {"NVDA", "NVIDIA Corp", "Technology", "Semiconductors", "US", 3.4e12, 24'400'000'000, 138.85},
    {"AMD", "Advanced Micro Devices", "Technology", "Semiconductors", "US", 2.2e11, 1'620'000'000, 136.50},
    {"SMCI", "Super Micro Computer Inc", "Technology", "Computer Hardware", "US", 2.0e10, 530'000'000, 34.10},
    {"HIMS", "Hims & Hers Health Inc", "Consumer Defensive", "Household & Personal Products", "US", 6.9e9, 200'000'000, 31.25},
    {"TLRY", "Tilray Brands Inc", "Healthcare", "Drug Manufacturers", "CA", 1.2e9, 890'000'000, 1.39},
    {"NKLA", "Nikola Corp", "Industrials", "Farm & Heavy Construction Machinery", "US", 6.5e7, 60'000'000, 1.12},
    {"CRKN", "Crown Electrokinetics", "Technology", "Scientific & Technical Instruments", "US", 5.2e6, 4'100'000, 0.19},
}};

constexpr std::array<std::string_view, 6> kKeywords{"FDA approval", "merger", "contract", "earnings beat",
                                                    "offering", "partnership"};
// One headline per keyword above, in the same order.
constexpr std::array<std::string_view, 6> kHeadlines{
    "{} receives FDA clearance for lead candidate",
    "{} agrees to merge with industry peer in all-stock deal",
    "{} wins multi-year government contract",
    "{} beats quarterly revenue estimates, raises guidance",
    "{} prices public offering of common stock",
    "{} announces strategic partnership with major cloud provider",
};
static_assert(kHeadlines.size() == kKeywords.size());
constexpr std::array<std::string_view, 5> kReversalSignals{"rsi_divergence", "volume_climax", "wick_rejection",
                                                           "vwap_reclaim", "double_top"};
constexpr std::array<std::string_view, 6> kReasons{
    "Strong relative volume", "Clean break of the day's range", "Low float with high short interest",
    "Breaking news catalyst", "Extended move, chase risk", "Weak market tape",
};

double round_to(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

}  // namespace

AlertGenerator::AlertGenerator(std::uint64_t seed) : rng_(seed) {
    std::bernoulli_distribution company_known(0.75);
    std::uniform_real_distribution<double> short_pct(1.0, 35.0);
    for (const auto& c : kCompanies) {
        const double close = round_to(c.price * 0.95, 2);
        Symbol s;
        s.ticker = c.ticker;
        s.has_company_data = company_known(rng_);
        s.company_name = c.name;
        s.sector = c.sector;
        s.industry = c.industry;
        s.country = c.country;
        s.market_cap = c.market_cap;
        s.float_shares = c.float_shares;
        s.short_percent = round_to(short_pct(rng_), 2);
        s.price = s.hod = s.lod = c.price;
        s.previous_close = close;
        symbols_.push_back(std::move(s));
    }
}

std::string AlertGenerator::next(types::Timestamp now) {
    ++sequence_;
    auto uniform = [this](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); };
    auto chance = [this](double p) { return std::bernoulli_distribution(p)(rng_); };
    auto pick = [this](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); };

    Symbol& s = symbols_[pick(symbols_.size())];
    const auto kind = pick(5);
    const double old_price = s.price;
    const std::string bar_ts = types::to_rfc3339_utc(types::Timestamp{now.seconds - now.seconds % 60, 0});

    json details;
    std::string alert_type;
    switch (kind) {
        case 0: {  // a new high of day
            alert_type = "hod_break";
            const double previous_hod = s.hod;
            s.price = round_to(std::max(previous_hod * uniform(1.001, 1.03), 0.01), 2);
            s.hod = s.price;
            ++s.hod_breaks;
            details = {{"type", alert_type},
                       {"previous_hod", previous_hod},
                       {"percent_above_hod", round_to((s.price - previous_hod) / previous_hod * 100.0, 2)},
                       {"break_count", s.hod_breaks},
                       {"bar_timestamp", bar_ts},
                       {"first_break_ts", types::to_rfc3339_utc(types::Timestamp{now.seconds - 600, 0})}};
            if (chance(0.6)) details["acceleration_ratio"] = round_to(uniform(1.2, 6.0), 2);
            break;
        }
        case 1: {  // a new low of day
            alert_type = "lod_break";
            const double previous_lod = s.lod;
            s.price = round_to(std::max(previous_lod * uniform(0.97, 0.999), 0.01), 2);
            s.lod = s.price;
            ++s.lod_breaks;
            details = {{"type", alert_type},
                       {"previous_lod", previous_lod},
                       {"percent_below_lod", round_to((previous_lod - s.price) / previous_lod * 100.0, 2)},
                       {"break_count", s.lod_breaks},
                       {"bar_timestamp", bar_ts}};
            break;
        }
        case 2: {
            alert_type = "volume_acceleration";
            s.price = round_to(std::max(s.price * uniform(0.98, 1.04), 0.01), 2);
            const auto early = static_cast<std::int64_t>(uniform(5'000, 60'000));
            const double ratio = round_to(uniform(2.0, 9.0), 2);
            const auto recent = static_cast<std::int64_t>(static_cast<double>(early) * ratio);
            details = {{"type", alert_type},
                       {"acceleration_ratio", ratio},
                       {"early_volume_avg", early},
                       {"recent_volume_avg", recent},
                       {"recent_volume_total", recent * 5},
                       {"window_seconds", 300},
                       {"price_change_pct", round_to((s.price - old_price) / old_price * 100.0, 2)},
                       {"bar_timestamp", bar_ts}};
            break;
        }
        case 3: {
            alert_type = "top_reversal";
            s.price = round_to(std::max(s.hod * uniform(0.95, 0.995), 0.01), 2);
            const auto signals = 1 + pick(3);
            json list = json::array();
            for (std::size_t i = 0; i < signals; ++i) list.push_back(kReversalSignals[(sequence_ + i) % kReversalSignals.size()]);
            details = {{"type", alert_type},
                       {"tier", chance(0.5) ? "strong" : "moderate"},
                       {"gain_from_recent_low_pct", round_to(uniform(8.0, 60.0), 2)},
                       {"hod", s.hod},
                       {"hod_breaks", s.hod_breaks},
                       {"signals", list},
                       {"rsi", round_to(uniform(70.0, 92.0), 1)},
                       {"message", fmt::format("{} rolling over from the high of day", s.ticker)}};
            break;
        }
        default: {
            alert_type = "bottom_reversal";
            s.price = round_to(std::max(s.lod * uniform(1.005, 1.05), 0.01), 2);
            const auto signals = 1 + pick(3);
            json list = json::array();
            for (std::size_t i = 0; i < signals; ++i) list.push_back(kReversalSignals[(sequence_ + i) % kReversalSignals.size()]);
            details = {{"type", alert_type},
                       {"tier", chance(0.5) ? "strong" : "moderate"},
                       {"decline_from_recent_high_pct", round_to(uniform(8.0, 45.0), 2)},
                       {"lod", s.lod},
                       {"lod_breaks", s.lod_breaks},
                       {"signals", list},
                       {"rsi", round_to(uniform(8.0, 30.0), 1)},
                       {"message", fmt::format("{} bouncing off the low of day", s.ticker)}};
            break;
        }
    }

    const double tier_draw = uniform(0.0, 1.0);
    const char* tier = tier_draw < 0.2 ? "A" : tier_draw < 0.55 ? "B" : "C";
    const double confidence = round_to(tier[0] == 'A' ? uniform(0.75, 0.97) : tier[0] == 'B' ? uniform(0.5, 0.8)
                                                                                              : uniform(0.2, 0.6), 2);
    const char* recommendation = confidence >= 0.7 ? "TAKE" : confidence >= 0.45 ? "CAUTION" : "PASS";
    const auto volume = static_cast<std::int64_t>(uniform(50'000, 25'000'000));

    json doc = {
        {"symbol", s.ticker},
        {"timestamp", types::to_rfc3339_utc(now)},
        {"alert_type", alert_type},
        {"price", s.price},
        {"volume", volume},
        {"volume_ratio", round_to(uniform(1.5, 18.0), 2)},
        {"session", "regular"},
        {"details", details},
        {"data_source", chance(0.5) ? "polygon" : "alpaca"},
        {"quality_tier", tier},
        {"previous_close", s.previous_close},
        {"gap_percent", round_to((s.price - s.previous_close) / s.previous_close * 100.0, 2)},
        {"avg_volume", static_cast<std::int64_t>(uniform(200'000, 40'000'000))},
        {"dollar_volume", round_to(s.price * static_cast<double>(volume), 2)},
        {"recommendation", recommendation},
        {"confidence_score", confidence},
        {"total_points", static_cast<std::int32_t>(confidence * 100)},
        {"reasoning", json::array({kReasons[pick(kReasons.size())], kReasons[pick(kReasons.size())]})},
        {"evaluation_latency_us", static_cast<std::uint64_t>(uniform(150, 4'000))},
    };
    if (chance(0.6)) {
        doc["historical_win_rate"] = round_to(uniform(0.35, 0.72), 3);
        doc["sample_size"] = static_cast<std::int32_t>(uniform(12, 480));
    }
    if (s.has_company_data) {
        doc["company_name"] = s.company_name;
        doc["sector"] = s.sector;
        doc["industry"] = s.industry;
        doc["country"] = s.country;
        doc["market_cap"] = s.market_cap;
        doc["float_shares"] = s.float_shares;
        doc["short_percent"] = s.short_percent;
        doc["is_etf"] = false;
        if (chance(0.1)) doc["reverse_split_date"] = "2025-11-18T00:00:00Z";
    }
    if (chance(0.2)) {
        const auto k = pick(kKeywords.size());
        doc["has_breaking_news"] = true;
        doc["breaking_news_keywords"] = json::array({kKeywords[k], kKeywords[(k + 1) % kKeywords.size()]});
        doc["news_sentiment"] = round_to(uniform(-0.8, 0.95), 2);
        doc["latest_news_ts"] = types::to_rfc3339_utc(types::Timestamp{now.seconds - 120, 0});
        doc["news_headline"] = fmt::format(fmt::runtime(kHeadlines[k]), s.ticker);
        doc["is_contract_news"] = k == 2;
    } else {
        doc["has_breaking_news"] = false;
    }
    if (chance(0.3)) doc["subscription_type"] = chance(0.5) ? "premium" : "standard";
    return doc.dump();
}

std::string AlertGenerator::invalid_body(std::uint64_t sequence) {
    return fmt::format(R"({{"symbol":"BAD{}","note":"not an evaluated alert"}})", sequence);
}

types::Timestamp now_utc() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    return types::Timestamp{ns / 1'000'000'000, static_cast<std::uint32_t>(ns % 1'000'000'000)};
}

}  // namespace alert_publish
