/*
 * Converts news articles and the news context that holds them to and from JSON. Both directions
 * share one table of key names per struct, and a key's position in that table is the number used
 * in the switch statements. Reading hands the table to read_fields with a callback that fills the
 * member for an index; writing walks the table in order, so the output keys follow table order.
 */
#include "types/news.hpp"

#include <array>

#include "types/json_read.hpp"
#include "types/json_write.hpp"

namespace types::json {
namespace {

// The order is part of the code: moving or inserting a name means renumbering the cases in both
// read and append for this struct.
constexpr std::array<std::string_view, 5> kArticleNames{"provider", "article_id", "headline", "article_time",
                                                        "matched_keywords"};
constexpr std::array<int, 5> kArticleRequired{0, 1, 2, 3, 4};

constexpr std::array<std::string_view, 7> kContextNames{"symbol",           "timestamp", "has_breaking_news",
                                                        "articles",         "lookback_minutes", "keywords",
                                                        "news_sentiment"};
// Holds indices into kContextNames, not a count. Index 6, news_sentiment, is left out, so it is
// not passed to read_fields as required.
constexpr std::array<int, 6> kContextRequired{0, 1, 2, 3, 4, 5};

bool read_articles(Reader& r, std::vector<NewsContextArticle>& out) {
    return read_sequence(r, out, [](Reader& rr, NewsContextArticle& a) { return read(rr, a); });
}

}  // namespace

bool read(Reader& r, NewsContextArticle& out) {
    return read_fields(r, "struct NewsContextArticle", kArticleNames, kArticleRequired, [&](int i) {
        switch (i) {
            case 0: return read(r, out.provider);
            case 1: return read(r, out.article_id);
            case 2: return read(r, out.headline);
            case 3: return read(r, out.article_time);
            // The last name falls to default, so a name added to the table without its own case
            // would land in this member.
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
            default: return read(r, out.news_sentiment);
        }
    });
}

void append(std::string& out, const NewsContextArticle& article) {
    out += '{';
    for (std::size_t i = 0; i < kArticleNames.size(); ++i) {
        append_key(out, kArticleNames[i]);
        switch (i) {
            case 0: append_string(out, article.provider); break;
            case 1: append_string(out, article.article_id); break;
            case 2: append_string(out, article.headline); break;
            case 3: append_time(out, article.article_time); break;
            default: append_strings(out, article.matched_keywords); break;
        }
    }
    out += '}';
}

void append(std::string& out, const NewsContext& context) {
    out += '{';
    for (std::size_t i = 0; i < kContextNames.size(); ++i) {
        append_key(out, kContextNames[i]);
        switch (i) {
            case 0: append_string(out, context.symbol); break;
            case 1: append_time(out, context.timestamp); break;
            case 2: out += context.has_breaking_news ? "true" : "false"; break;
            case 3:
                out += '[';
                for (std::size_t a = 0; a < context.articles.size(); ++a) {
                    if (a > 0) out += ',';
                    // The nested append writes its own '{' first, so append_key sees that brace
                    // and puts no comma before the article's first key. Commas between articles
                    // are the loop's job.
                    append(out, context.articles[a]);
                }
                out += ']';
                break;
            case 4: out += std::to_string(context.lookback_minutes); break;
            case 5: append_strings(out, context.keywords); break;
            default:
                // The lambda takes a float so that the float overload of append_number is chosen,
                // which keeps the short form of the number.
                append_optional(out, context.news_sentiment, [](std::string& o, float v) { append_number(o, v); });
                break;
        }
    }
    out += '}';
}

}  // namespace types::json
