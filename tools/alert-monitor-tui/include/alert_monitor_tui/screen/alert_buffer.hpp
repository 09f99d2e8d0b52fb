#pragma once
// Newest-first bounded row storage: a ring over a vector, constant time at
// both ends. Room for a sane number of rows is reserved up front; past that the
// ring doubles, so a huge bound costs memory only as rows actually arrive.
// Each row keeps its screen lines, rendered when it is first shown and again
// after news marks it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "alert_monitor_core/rows/alert_row.hpp"
#include "alert_monitor_tui/screen/styled_line.hpp"

namespace alert_monitor_tui {

// A row's region lines as they are drawn at full width: one per screen line,
// and all of them as bytes ready to copy into a frame.
struct RowLines {
    std::vector<StyledLine> lines;
    std::vector<std::size_t> widths;  // cells of each line
    std::string bytes;
};

// How a row's time column is drawn: its bar time (no age) or its age, and
// whether the row is faded for being old.
struct RowTime {
    std::string age;
    bool faded = false;

    friend bool operator==(const RowTime&, const RowTime&) = default;
};

struct BufferedRow {
    // Boxed, as the road made it: a row moves in and out of the ring by its
    // pointer, never field by field.
    std::unique_ptr<alert_monitor_core::AlertRow> row;
    std::optional<RowLines> lines;  // drawn when the row is first shown, again after news
    std::int64_t arrived_ms = 0;    // on the display's feed clock
    RowTime time;                   // as `lines` draw it
};

class AlertBuffer {
public:
    // Rows reserved when the bound is larger than this.
    static constexpr std::size_t kMaxUpFront = 4096;

    // Room for `expected` rows (capped at kMaxUpFront), reserved now.
    explicit AlertBuffer(std::size_t expected);

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept { return slots_.size(); }

    // 0 is the front (newest).
    BufferedRow& operator[](std::size_t i) noexcept { return slots_[index(i)]; }
    const BufferedRow& operator[](std::size_t i) const noexcept { return slots_[index(i)]; }

    // The row moves into its slot, with nothing drawn yet.
    void push_front(std::unique_ptr<alert_monitor_core::AlertRow> row, std::int64_t arrived_ms) {
        if (size_ == slots_.size()) grow_to(slots_.size() * 2);
        head_ = head_ == 0 ? slots_.size() - 1 : head_ - 1;
        BufferedRow& slot = slots_[head_];
        slot.row = std::move(row);
        slot.lines.reset();
        slot.arrived_ms = arrived_ms;
        slot.time = {};
        ++size_;
    }

    void pop_back() noexcept {
        // Release the row's heap parts now rather than when the slot is reused.
        slots_[index(size_ - 1)] = BufferedRow{};
        --size_;
    }

private:
    std::size_t index(std::size_t i) const noexcept {
        const std::size_t j = head_ + i;
        return j < slots_.size() ? j : j - slots_.size();
    }

    // Rare (the bound is reserved up front up to kMaxUpFront): kept out of line.
    void grow_to(std::size_t capacity);

    std::vector<BufferedRow> slots_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace alert_monitor_tui
