#pragma once
// Counts of the last N ten-second buckets of a clock in milliseconds. Adding
// costs at most N bucket clears, whatever the history; reading looks back from
// any "now", so counts roll out of their windows without anything being done.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace alert_monitor_tui {

inline constexpr std::int64_t kBucketMs = 10'000;
inline constexpr std::size_t kBucketsPerMinute = 6;

// The bucket an instant falls in (rounded down, also before 1970).
constexpr std::int64_t bucket_of(std::int64_t at_ms) noexcept {
    return at_ms >= 0 ? at_ms / kBucketMs : -((-at_ms + kBucketMs - 1) / kBucketMs);
}

template <class Count, std::size_t N>
class BucketRing {
public:
    // The bucket of `at_ms`, cleared first when it is new; nothing when it is
    // older than the ring reaches.
    Count* bucket(std::int64_t at_ms) noexcept {
        const std::int64_t b = bucket_of(at_ms);
        if (floor_ == kRestarted) {
            floor_ = newest_ = b;
            counts_[slot(b)] = Count{};
        } else if (b > newest_) {
            const std::int64_t fresh = b - newest_;
            if (fresh >= static_cast<std::int64_t>(N)) {
                counts_.fill(Count{});
            } else {
                for (std::int64_t j = newest_ + 1; j <= b; ++j) counts_[slot(j)] = Count{};
            }
            newest_ = b;
        }
        if (b <= newest_ - static_cast<std::int64_t>(N) || b < floor_) return nullptr;
        return &counts_[slot(b)];
    }

    // Empty again, in constant time: what the buckets still hold lies before
    // the first bucket counted from now on, and is never read.
    void restart() noexcept {
        newest_ = kNever;
        floor_ = kRestarted;
    }

    // The bucket `back` buckets before the one of `now_ms` (0: its own);
    // empty when nothing was counted in it or it has left the ring. Buckets
    // after `now_ms` are never read.
    Count at(std::int64_t now_ms, std::size_t back) const noexcept {
        const std::int64_t b = bucket_of(now_ms) - static_cast<std::int64_t>(back);
        if (b > newest_ || b <= newest_ - static_cast<std::int64_t>(N) || b < floor_) return Count{};
        return counts_[slot(b)];
    }

    // Calls f(back, count) for the buckets 0 to `buckets` - 1 back from the
    // one of `now_ms` that hold counts, newest first: one pass over the ring.
    template <class F>
    void each_back(std::int64_t now_ms, std::size_t buckets, F&& f) const {
        const std::int64_t now_b = bucket_of(now_ms);
        const std::int64_t oldest =
            std::max({now_b - static_cast<std::int64_t>(buckets), newest_ - static_cast<std::int64_t>(N), floor_ - 1});
        const std::int64_t first = std::min(now_b, newest_);
        if (first <= oldest) return;
        std::size_t at = slot(first);
        for (std::int64_t b = first; b > oldest; --b) {
            f(static_cast<std::size_t>(now_b - b), counts_[at]);
            at = at == 0 ? N - 1 : at - 1;
        }
    }

private:
    static std::size_t slot(std::int64_t b) noexcept {
        const std::int64_t m = b % static_cast<std::int64_t>(N);
        return static_cast<std::size_t>(m < 0 ? m + static_cast<std::int64_t>(N) : m);
    }

    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min() / 2;
    static constexpr std::int64_t kRestarted = std::numeric_limits<std::int64_t>::max();

    std::array<Count, N> counts_{};
    std::int64_t newest_ = kNever;
    std::int64_t floor_ = kNever;  // buckets before it are not counts of this ring's
};

}  // namespace alert_monitor_tui
