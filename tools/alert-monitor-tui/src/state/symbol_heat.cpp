/*
 * Keeps alert counts for a limited number of symbols, bucketed by time and split by tier, and
 * ranks the symbols by recent activity. add() finds a symbol's slot through index_ or takes one,
 * moves it to the newest end of a list threaded through entries_ by slot number, then counts the
 * alert. When the table is full, the slot at the old end is overwritten. hottest() walks the same
 * list from the newest end and sorts what it gathers.
 */
#include "alert_monitor_tui/state/symbol_heat.hpp"

#include <algorithm>
#include <limits>

namespace alert_monitor_tui {

using alert_monitor_core::AlertRow;

namespace {

constexpr std::int64_t kWindowMs = static_cast<std::int64_t>(kHeatMinutes) * 60'000;

// The first bytes of `symbol`, never ending inside a character.
std::string_view symbol_key(std::string_view symbol) {
    if (symbol.size() <= kMaxHeatSymbolBytes) return symbol;
    // symbol[end] is the first byte cut off, and exists because the symbol is longer than the
    // limit. If it continues a character (bits 10xxxxxx), end steps back to that character's start
    // and the whole character is dropped.
    std::size_t end = kMaxHeatSymbolBytes;
    while (end > 0 && (static_cast<unsigned char>(symbol[end]) & 0xC0) == 0x80) --end;
    return symbol.substr(0, end);
}

char type_code(const AlertRow& row) {
    const std::string& code = row.alert_type_code;
    const bool letter = code.size() == 1 && ((code[0] >= 'A' && code[0] <= 'Z') || (code[0] >= 'a' && code[0] <= 'z'));
    return letter ? code[0] : '?';
}

// With no alert at all the result is the smallest 64-bit value, which falls outside the window in
// hottest().
std::int64_t newest_of(const std::array<std::optional<LastAlert>, 3>& last) {
    std::int64_t newest = std::numeric_limits<std::int64_t>::min();
    for (const auto& alert : last) {
        if (alert) newest = std::max(newest, alert->at_ms);
    }
    return newest;
}

}  // namespace

// At least one symbol is allowed: with zero, take_slot would try to reuse oldest_ while the list
// is still empty.
SymbolHeat::SymbolHeat(std::size_t max_symbols) : max_symbols_(std::max<std::size_t>(max_symbols, 1)) {
    // Taken once: growing would move every entry, each a ring of counts.
    entries_.reserve(std::min(max_symbols_, kMaxHeatSymbols));
    index_.reserve(std::min(max_symbols_, kMaxHeatSymbols));
}

void SymbolHeat::add(const AlertRow& row, std::int64_t at_ms) {
    const std::string_view key = symbol_key(row.symbol);
    std::uint32_t slot = 0;
    if (const auto found = index_.find(key); found != index_.end()) {
        slot = found->second;
        unlink(slot);
    } else {
        slot = take_slot(key);
    }
    link_newest(slot);
    Entry& entry = entries_[slot];
    const auto tier = static_cast<std::size_t>(row.tier);
    // Without a bucket for this time the count is skipped, but the symbol has still moved to the
    // newest end and its last alert may still change.
    if (Counts* counts = entry.buckets.bucket(at_ms)) {
        std::uint16_t& count = (*counts)[tier];
        // Stops at 65535; wrapping to 0 would make the busiest symbol look quiet.
        if (count < std::numeric_limits<std::uint16_t>::max()) ++count;
    }
    std::optional<LastAlert>& last = entry.last[tier];
    if (!last || at_ms >= last->at_ms) {
        last = LastAlert{.at_ms = at_ms, .price = row.price, .move_percent = row.move_percent,
                         .type = row.alert_type, .code = type_code(row), .tier = row.tier};
    }
}

std::uint32_t SymbolHeat::take_slot(std::string_view symbol) {
    if (index_.size() < max_symbols_) {
        const auto slot = static_cast<std::uint32_t>(entries_.size());
        entries_.emplace_back().symbol = symbol;
        index_.emplace(symbol, slot);
        return slot;
    }
    // The symbol whose last alert is the oldest makes room, in place: its
    // entry and its node in the index are used again.
    const std::uint32_t slot = oldest_;
    unlink(slot);
    Entry& entry = entries_[slot];
    // The node is looked up by the old symbol, so it must come out before entry.symbol is
    // overwritten.
    auto node = index_.extract(entry.symbol);
    entry.symbol = symbol;
    entry.buckets.restart();
    entry.last = {};
    node.key() = entry.symbol;
    index_.insert(std::move(node));
    return slot;
}

void SymbolHeat::unlink(std::uint32_t slot) noexcept {
    Entry& entry = entries_[slot];
    (entry.newer == kNone ? newest_ : entries_[entry.newer].older) = entry.older;
    (entry.older == kNone ? oldest_ : entries_[entry.older].newer) = entry.newer;
    entry.newer = entry.older = kNone;
}

// Expects a slot that is off the list: newer is not written here and must already be kNone, as
// unlink leaves it.
void SymbolHeat::link_newest(std::uint32_t slot) noexcept {
    Entry& entry = entries_[slot];
    entry.older = newest_;
    if (newest_ != kNone) entries_[newest_].newer = slot;
    newest_ = slot;
    if (oldest_ == kNone) oldest_ = slot;
}

std::vector<HeatLine> SymbolHeat::hottest(std::int64_t now_ms, TierSet tiers,
                                          const std::function<bool(std::string_view)>& shows) const {
    std::vector<HeatLine> lines;
    for (std::uint32_t slot = newest_; slot != kNone; slot = entries_[slot].older) {
        const Entry& entry = entries_[slot];
        // Newest first: the rest are older still.
        if (newest_of(entry.last) <= now_ms - kWindowMs) break;
        if (shows && !shows(entry.symbol)) continue;
        HeatLine line;
        line.symbol = entry.symbol;
        const auto shown = [&tiers](const Counts& counts) {
            std::uint32_t sum = 0;
            for (std::size_t t = 0; t < counts.size(); ++t) sum += tiers[t] ? counts[t] : 0;
            return sum;
        };
        entry.buckets.each_back(now_ms, kHeatMinutes * kBucketsPerMinute, [&](std::size_t back, const Counts& counts) {
            for (std::size_t t = 0; t < counts.size(); ++t) line.by_tier[t] += tiers[t] ? counts[t] : 0;
            const std::uint32_t n = shown(counts);
            if (back < kBucketsPerMinute) line.last_1m += n;
            if (back < 5 * kBucketsPerMinute) line.last_5m += n;
            line.last_15m += n;
            // Minutes run from oldest to newest: back 0 falls in the last element, back
            // kBucketsPerMinute in the one before it.
            line.per_minute[kHeatMinutes - 1 - back / kBucketsPerMinute] += n;
        });
        // Goes on rather than stopping: an older symbol may still have alerts in the chosen tiers.
        if (line.last_15m == 0) continue;
        const std::optional<LastAlert>* newest = nullptr;
        for (std::size_t t = 0; t < entry.last.size(); ++t) {
            if (tiers[t] && entry.last[t] && (!newest || entry.last[t]->at_ms > (*newest)->at_ms)) newest = &entry.last[t];
        }
        if (newest) line.last = **newest;
        lines.push_back(line);
    }
    // Symbols with equal five-minute counts go by their latest shown alert, then by name, so ties
    // do not depend on the order of the walk.
    std::sort(lines.begin(), lines.end(), [](const HeatLine& a, const HeatLine& b) {
        if (a.last_5m != b.last_5m) return a.last_5m > b.last_5m;
        if (a.last.at_ms != b.last.at_ms) return a.last.at_ms > b.last.at_ms;
        return a.symbol < b.symbol;
    });
    return lines;
}

}  // namespace alert_monitor_tui
