#pragma once
// What the consumer does with one delivery: the alert goes to the main loop
// as a row first and is acknowledged after, so an alert is never
// acknowledged without having been handed on; an unreadable or oversized body is rejected without
// requeue, which dead-letters it, and the main loop is told. A delivery the
// broker gives out again whose alert was already handed on is acknowledged
// and not handed on twice.

#include <boost/asio/awaitable.hpp>
#include <fmt/format.h>
#include <spdlog/logger.h>

#include "alert_monitor_core/roads/source.hpp"
#include "alert_monitor_core/roads/message_limits.hpp"
#include "alert_monitor_core/roads/broker/recent_alerts.hpp"
#include "alert_monitor_core/rows/alert_row.hpp"
#include "types/alerts.hpp"
#include "types/safe_text.hpp"

namespace alert_monitor_core {

// What the screen says of an unreadable body: its first line of reason, short.
inline std::string unreadable_reason(std::string_view text) {
    constexpr std::size_t kMaxReasonBytes = 60;
    text = text.substr(0, text.find('\n'));
    std::string safe = types::safe_for_screen(text.substr(0, kMaxReasonBytes));
    if (text.size() > kMaxReasonBytes) safe += "…";
    return safe;
}

// `Delivery` is amqp::Delivery in the program: a `body` and its `body_size`
// (the body is left out when that is over the limit), `redelivered`,
// ack(on_failure) and nack(requeue) that hand the command on and return at
// once. `log` outlives every delivery (the failure of an ack is told later).
template <class Delivery>
boost::asio::awaitable<void> handle_delivery(Delivery& delivery, const sources::SourceOutlet& outlet,
                                             spdlog::logger& log, RecentAlerts& recent) {
    const auto on_ack_failure = [&log](const auto& error) {
        log.error("Failed to ack message: {}", types::quote_for_log(fmt::format("{}", error)));
    };
    std::string reason;
    if (delivery.body_size > kMaxMessageBytes) {  // the body was never held
        log.warn("Rejected a message body of {} bytes without parsing it (limit {} bytes)", delivery.body_size,
                 kMaxMessageBytes);
        reason = fmt::format("{} bytes, over the {} byte limit", delivery.body_size, kMaxMessageBytes);
    } else {
        auto parsed = types::EvaluatedAlert::from_json_bytes(delivery.body);
        auto key = parsed ? RecentAlerts::key_of(*parsed) : RecentAlerts::Key{};
        if (parsed && delivery.redelivered && recent.contains(key)) {
            // Not recorded either: a replay shows what the screen showed.
            log.info("Acknowledged a redelivered alert already shown ({} {})", types::safe_for_log(std::get<0>(key)),
                     types::to_rfc3339_utc(std::get<2>(key)));
            delivery.ack(on_ack_failure);
            co_return;
        }
        outlet.received(Road::broker, delivery.body);
        if (parsed) {
            // Stopping: the alert never reached the main loop, so it is not
            // acknowledged; the broker gives it back when the channel goes.
            if (!co_await outlet.sink(event::Row{AlertRow::from_evaluated(*parsed)})) co_return;
            recent.remember(std::move(key));
            delivery.ack(on_ack_failure);
            co_return;
        }
        reason = parsed.error().to_string();
        log.error("Failed to parse evaluated alert: {}", types::quote_for_log(reason));
    }
    co_await outlet.sink(event::Unreadable{unreadable_reason(reason)});
    // A reject that cannot be sent leaves the message with the broker, which
    // gives it out again once the channel goes; nothing to add here.
    delivery.nack(false);
}

}  // namespace alert_monitor_core
