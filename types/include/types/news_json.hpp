#pragma once
// Reading a news context (and its articles) from JSON, and writing it back.

#include <string>

#include "types/json_reader.hpp"
#include "types/news.hpp"

namespace types::json {

bool read(Reader& r, NewsContextArticle& out);
bool read(Reader& r, NewsContext& out);

// The object with every field, as read.
void append(std::string& out, const NewsContextArticle& article);
void append(std::string& out, const NewsContext& context);

}  // namespace types::json
