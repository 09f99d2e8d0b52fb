#pragma once
// Reading a news context (and its articles) from JSON.

#include "types/json_reader.hpp"
#include "types/news.hpp"

namespace types::json {

bool read(Reader& r, NewsContextArticle& out);
bool read(Reader& r, NewsContext& out);

}  // namespace types::json
