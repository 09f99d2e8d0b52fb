#pragma once
// What the consumer does with one delivery: the alert goes to the main loop
// first and is acknowledged after, so an alert is never acknowledged without
// having been handed on; an unreadable or oversized body is rejected without
// requeue, which dead-letters it.

#include <boost/asio/awaitable.hpp>
#include <fmt/format.h>
#include <spdlog/logger.h>

#include "alert_monitor_core/event_channel.hpp"
#include "alert_monitor_core/message_limits.hpp"
#include "types/alerts.hpp"
#include "types/safe_text.hpp"

namespace alert_monitor_core {

// `Delivery` is amqp::Delivery in the program: a `body` and its `body_size`
// (the body is left out when that is over the limit), ack(on_failure) and
// nack(requeue) that hand the command on and return at once. `log` outlives
// every delivery (the failure of an ack is told later).
template <class Delivery>
boost::asio::awaitable<void> handle_delivery(Delivery& delivery, const EventSender& events, spdlog::logger& log) {
    if (delivery.body_size > kMaxMessageBytes) {  // the body was never held
        log.warn("Rejected a message body of {} bytes without parsing it (limit {} bytes)", delivery.body_size,
                 kMaxMessageBytes);
    } else {
        events.received(Road::broker, delivery.body);
        auto parsed = types::EvaluatedAlert::from_json_bytes(delivery.body);
        if (parsed) {
            // Stopping: the alert never reached the main loop, so it is not
            // acknowledged; the broker gives it back when the channel goes.
            if (!co_await events.send(event::Alert{std::move(*parsed)})) co_return;
            delivery.ack([&log](const auto& error) {
                log.error("Failed to ack message: {}", types::quote_for_log(fmt::format("{}", error)));
            });
            co_return;
        }
        log.error("Failed to parse evaluated alert: {}", types::quote_for_log(parsed.error().to_string()));
    }
    // A reject that cannot be sent leaves the message with the broker, which
    // gives it out again once the channel goes; nothing to add here.
    delivery.nack(false);
}

}  // namespace alert_monitor_core
