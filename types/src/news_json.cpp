/*
 * Reads news articles and the news context that holds them from JSON. Each struct has a table of
 * key names and a list of required indices, which read_fields receives along with a callback that
 * fills the member for a given index. The context reader reaches the article reader through
 * read_articles, which reads the list element by element.
 */
#include "types/news_json.hpp"

#include <array>

#include "types/json_read.hpp"

namespace types::json {
namespace {

constexpr std::array<std::string_view, 5> kArticleNames{"provider", "article_id", "headline", "article_time",
                                                        "matched_keywords"};
constexpr std::array<int, 5> kArticleRequired{0, 1, 2, 3, 4};

constexpr std::array<std::string_view, 7> kContextNames{"symbol",           "timestamp", "has_breaking_news",
                                                        "articles",         "lookback_minutes", "keywords",
                                                        "news_sentiment"};
// Six of the seven indices: 6, news_sentiment, is absent and so is not passed as required.
constexpr std::array<int, 6> kContextRequired{0, 1, 2, 3, 4, 5};

bool read_articles(Reader& r, std::vector<NewsContextArticle>& out) {
    return read_sequence(r, out, [](Reader& rr, NewsContextArticle& a) { return read(rr, a); });
}

}  // namespace

bool read(Reader& r, NewsContextArticle& out) {
    // Case numbers are positions in kArticleNames, so table and switch must change together.
    return read_fields(r, "struct NewsContextArticle", kArticleNames, kArticleRequired, [&](int i) {
        switch (i) {
            case 0: return read(r, out.provider);
            case 1: return read(r, out.article_id);
            case 2: return read(r, out.headline);
            case 3: return read(r, out.article_time);
            default: return read(r, out.matched_keywords);
        }
    });
}

bool read(Reader& r, NewsContext& out) {
    return read_fields(r, "struct NewsContext", kContextNames, kContextRequired, [&](int i) {
        switch (i) {
            case 0: return read(r, out.symbol);
            case 1: return read(r, out.timestamp);
            case 2: return read(r, out.has_breaking_news);
            case 3: return read_articles(r, out.articles);
            case 4: return read(r, out.lookback_minutes);
            case 5: return read(r, out.keywords);
            // Index 6 arrives here, as would the index of a name added without a case.
            default: return read(r, out.news_sentiment);
        }
    });
}

}  // namespace types::json
