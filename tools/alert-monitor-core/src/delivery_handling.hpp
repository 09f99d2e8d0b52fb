#pragma once
// What the consumer does with one delivery: the alert goes to the main loop
// first and is acknowledged after, so an alert is never acknowledged without
// having been handed on; an unreadable or oversized body is rejected without
// requeue, which dead-letters it.

#include <boost/asio/awaitable.hpp>
#include <spdlog/logger.h>

#include "alert_monitor_core/event_channel.hpp"
#include "alert_monitor_core/message_limits.hpp"
#include "types/alerts.hpp"
#include "types/safe_text.hpp"

namespace alert_monitor_core {

// `Delivery` is amqp::Delivery in the program: a `body` and awaitable
// ack() / nack(requeue) returning results with the client's error text.
template <class Delivery>
boost::asio::awaitable<void> handle_delivery(Delivery& delivery, const EventSender& events, spdlog::logger& log) {
    if (delivery.body.size() > kMaxMessageBytes) {
        log.warn("Rejected a message body of {} bytes without parsing it (limit {} bytes)", delivery.body.size(),
                 kMaxMessageBytes);
    } else {
        auto parsed = types::EvaluatedAlert::from_json_bytes(delivery.body);
        if (parsed) {
            // Stopping: the alert never reached the main loop, so it is not
            // acknowledged; the broker gives it back when the channel goes.
            if (!co_await events.send(event::Alert{std::move(*parsed)})) co_return;
            auto acked = co_await delivery.ack();
            if (!acked) log.error("Failed to ack message: {}", types::quote_for_log(fmt::format("{}", acked.error())));
            co_return;
        }
        log.error("Failed to parse evaluated alert: {}", types::quote_for_log(parsed.error().to_string()));
    }
    // A failed reject leaves the message with the broker, which redelivers it
    // once the channel goes; nothing to add here.
    auto rejected = co_await delivery.nack(false);
    (void)rejected;
}

}  // namespace alert_monitor_core
