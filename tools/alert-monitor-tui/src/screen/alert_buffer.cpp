/*
 * Growing moves the rows to a new vector in ring order, front first, so head_ restarts at 0; the
 * capacity must be at least size_.
 */
#include "alert_monitor_tui/screen/alert_buffer.hpp"

#include <algorithm>

namespace alert_monitor_tui {

AlertBuffer::AlertBuffer(std::size_t expected) { grow_to(std::clamp<std::size_t>(expected, 1, kMaxUpFront)); }

void AlertBuffer::grow_to(std::size_t capacity) {
    std::vector<BufferedRow> grown(capacity);
    for (std::size_t i = 0; i < size_; ++i) grown[i] = std::move((*this)[i]);
    slots_ = std::move(grown);
    head_ = 0;
}

}  // namespace alert_monitor_tui
