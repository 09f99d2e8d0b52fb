#pragma once
// News known about one symbol, as pushed by the WebSocket server; read from
// JSON and written back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/timestamp.hpp"

namespace types {

struct NewsContextArticle {
    std::string provider;
    std::string article_id;
    std::string headline;
    Timestamp article_time;
    std::vector<std::string> matched_keywords;
};

struct NewsContext {
    std::string symbol;
    Timestamp timestamp;
    bool has_breaking_news = false;
    std::vector<NewsContextArticle> articles;
    std::uint32_t lookback_minutes = 0;
    std::vector<std::string> keywords;
    std::optional<float> news_sentiment;
};

namespace json {

class Reader;

bool read(Reader& r, NewsContextArticle& out);
bool read(Reader& r, NewsContext& out);

// The object with every field, as read.
void append(std::string& out, const NewsContextArticle& article);
void append(std::string& out, const NewsContext& context);

}  // namespace json

}  // namespace types
