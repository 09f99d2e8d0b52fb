/*
 * Decides which alerts the table shows, by symbol filter, watchlist and tier, and keeps an index
 * of them while the view is narrowed. Rows are numbered in order of arrival, and shown_ holds the
 * numbers of the visible ones, newest first, so new rows do not shift the entries already there.
 * pushed_front and popping_back keep that index in step with the buffer row by row; a change of
 * the rules rebuilds it through reindex.
 */
#include "alert_monitor_tui/screen/table_view.hpp"

#include <algorithm>

namespace alert_monitor_tui {

using alert_monitor_core::AlertRow;
using types::QualityTier;

namespace {

char ascii_upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only `symbol` is upper-cased here; `stem` must be upper case already, which SymbolFilter::parse
// sees to.
bool equal_upper(std::string_view symbol, std::string_view stem) noexcept {
    return symbol.size() == stem.size() &&
           std::equal(symbol.begin(), symbol.end(), stem.begin(), [](char a, char b) { return ascii_upper(a) == b; });
}

bool starts_upper(std::string_view symbol, std::string_view stem) noexcept {
    return symbol.size() >= stem.size() && equal_upper(symbol.substr(0, stem.size()), stem);
}

// The worst tier a view shows.
QualityTier floor_of(TierView view) noexcept {
    switch (view) {
        case TierView::all: return QualityTier::C;
        case TierView::a_and_b: return QualityTier::B;
        case TierView::a_only: return QualityTier::A;
    }
    return QualityTier::C;
}

}  // namespace

std::optional<SymbolFilter> SymbolFilter::parse(std::string_view typed) {
    SymbolFilter filter;
    std::size_t at = 0;
    while (at < typed.size()) {
        // Without a further separator find_first_of gives npos, and the minimum turns that into
        // the end of the text.
        const std::size_t end = std::min(typed.find_first_of(" ,", at), typed.size());
        std::string word;
        for (const char c : typed.substr(at, end - at)) word += ascii_upper(c);
        at = end + 1;
        if (word.empty()) continue;
        // Compares with the pattern's typed form, star included, so NV and NV* count as different.
        // For example "aapl, NV* AAPL" gives two patterns and the text "AAPL,NV*".
        const bool known = std::any_of(filter.patterns_.begin(), filter.patterns_.end(),
                                       [&](const Pattern& p) { return p.stem + (p.prefix ? "*" : "") == word; });
        if (known) continue;
        if (!filter.text_.empty()) filter.text_ += ',';
        filter.text_ += word;
        const bool prefix = word.back() == '*';
        // A lone "*" leaves an empty stem, which matches every symbol.
        if (prefix) word.pop_back();
        filter.patterns_.push_back(Pattern{std::move(word), prefix});
    }
    // Blank input or separators alone give no filter rather than one that matches nothing.
    if (filter.patterns_.empty()) return std::nullopt;
    return filter;
}

bool SymbolFilter::matches(std::string_view symbol) const {
    return std::any_of(patterns_.begin(), patterns_.end(), [symbol](const Pattern& p) {
        return p.prefix ? starts_upper(symbol, p.stem) : equal_upper(symbol, p.stem);
    });
}

TableView::TableView(alert_monitor_core::Watchlist watchlist, QualityTier min_tier)
    : watchlist_(std::move(watchlist)), min_tier_(min_tier) {}

void TableView::set_filter(std::optional<SymbolFilter> filter, const AlertBuffer& alerts) {
    filter_ = std::move(filter);
    reindex(alerts);
}

void TableView::cycle_tiers(const AlertBuffer& alerts) {
    // QualityTier is ordered best first: a view narrows when its floor is
    // better than the admission's.
    do {
        // Steps over views that would hide nothing beyond what the minimum already keeps out. With
        // a minimum of B, A+B is skipped and the key switches between all and A only; with a
        // minimum of A the loop comes back to all, which ends it.
        tiers_ = tiers_ == TierView::a_only ? TierView::all : static_cast<TierView>(static_cast<int>(tiers_) + 1);
    } while (tiers_ != TierView::all && floor_of(tiers_) >= min_tier_);
    reindex(alerts);
}

void TableView::toggle_watchlist_only(const AlertBuffer& alerts) {
    watchlist_only_ = !watchlist_only_;
    reindex(alerts);
}

void TableView::reconfigure(alert_monitor_core::Watchlist watchlist, QualityTier min_tier, const AlertBuffer& alerts) {
    watchlist_ = std::move(watchlist);
    min_tier_ = min_tier;
    // After a stricter minimum the current view may no longer narrow anything, so it falls back to
    // all.
    if (tiers_ != TierView::all && floor_of(tiers_) >= min_tier_) tiers_ = TierView::all;
    reindex(alerts);
}

std::string_view TableView::tiers_text() const noexcept {
    switch (tiers_) {
        case TierView::all: return "";
        case TierView::a_and_b: return "A+B";
        case TierView::a_only: return "A";
    }
    return "";
}

bool TableView::shows(const AlertRow& row) const { return shows_tier(row.tier) && shows_symbol(row.symbol); }

bool TableView::shows_symbol(std::string_view symbol) const {
    if (watchlist_only_ && !watchlist_.is_watched(symbol)) return false;
    return !filter_ || filter_->matches(symbol);
}

bool TableView::shows_tier(QualityTier tier) const noexcept { return tier <= floor_of(tiers_); }

bool TableView::pushed_front(const AlertRow& row) {
    // Hidden rows use up a number too; otherwise the numbers would no longer match positions in
    // the buffer.
    const std::uint64_t number = pushed_++;
    if (!shows(row)) return false;
    if (narrowed()) shown_.push_front(number);
    return true;
}

void TableView::popping_back(std::size_t buffered) {
    // Call this before the oldest row leaves the buffer, with `buffered` still counting it. After
    // 10 rows, numbered 0 to 9, with 4 buffered, the oldest is 10 - 4 = 6; it is dropped only if
    // it was visible.
    if (!shown_.empty() && shown_.back() == pushed_ - buffered) shown_.pop_back();
}

void TableView::reindex(const AlertBuffer& alerts) {
    shown_.clear();
    if (!narrowed()) return;
    for (std::size_t i = 0; i < alerts.size(); ++i) {
        // Index 0 is the newest row, so after 10 rows it has number 9 and index 3 has number 6.
        // Appending in this order keeps shown_ newest first.
        if (shows(*alerts[i].row)) shown_.push_back(pushed_ - 1 - i);
    }
}

}  // namespace alert_monitor_tui
