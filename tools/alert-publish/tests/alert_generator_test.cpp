#include "alert_generator.hpp"

#include <set>

#include <gtest/gtest.h>

#include "types/alerts.hpp"

using alert_publish::AlertGenerator;

// Everything the generator makes must get past the monitor's strict reader,
// and a stream of a few hundred must show every kind of alert the monitor draws.
TEST(AlertGenerator, EveryDocumentIsAValidEvaluatedAlertAndTheStreamIsVaried) {
    AlertGenerator generator(42);
    std::set<types::AlertType> types_seen;
    std::set<std::size_t> detail_kinds;
    std::set<types::QualityTier> tiers;
    std::set<types::TradeRecommendation> recommendations;
    int with_company = 0, without_company = 0, with_news = 0;

    for (int i = 0; i < 500; ++i) {
        const std::string body = generator.next(types::Timestamp{1'767'000'000 + i, 250'000'000});
        auto parsed = types::EvaluatedAlert::from_json_bytes(body);
        ASSERT_TRUE(parsed) << parsed.error().to_string() << "\n" << body;
        const auto& enriched = parsed->enriched;
        const auto& alert = enriched.alert;
        types_seen.insert(alert.alert_type);
        detail_kinds.insert(alert.details.index());
        // The details kind matches the alert's type.
        EXPECT_EQ(alert.details.index(), static_cast<std::size_t>(alert.alert_type));
        EXPECT_GT(alert.price, 0);
        tiers.insert(enriched.quality_tier);
        recommendations.insert(parsed->recommendation);
        (enriched.company_name ? with_company : without_company)++;
        if (enriched.has_breaking_news.value_or(false)) {
            ++with_news;
            ASSERT_TRUE(enriched.breaking_news_keywords);
            EXPECT_FALSE(enriched.breaking_news_keywords->empty());
            EXPECT_TRUE(enriched.news_headline);
            EXPECT_TRUE(enriched.news_sentiment);
        }
    }
    EXPECT_EQ(types_seen.size(), 5u);
    EXPECT_EQ(detail_kinds.size(), 5u);
    EXPECT_EQ(tiers.size(), 3u);
    EXPECT_EQ(recommendations.size(), 3u);
    EXPECT_GT(with_company, 0);
    EXPECT_GT(without_company, 0);
    EXPECT_GT(with_news, 0);
}

TEST(AlertGenerator, InvalidBodyIsRejectedByTheReader) {
    EXPECT_FALSE(types::EvaluatedAlert::from_json_bytes(AlertGenerator::invalid_body(7)));
}
