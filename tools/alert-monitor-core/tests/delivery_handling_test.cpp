/*
 * Runs handle_delivery against a fake delivery and checks the order of its effects: the event sent
 * to the main loop, the ack or nack, and the log line. handle() drives one delivery to completion
 * and returns the recorded calls and log text. Its outlet appends to a vector that the fake reads
 * when it is acked or nacked, so a string such as "ack after [Row SOUN]" shows both the outcome
 * and that the event went first. Other tests call unreadable_reason and RecentAlerts directly.
 */
#include "roads/broker/delivery_handling.hpp"

#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "types/result.hpp"

namespace asio = boost::asio;
using namespace alert_monitor_core;

namespace {

// percent_above_hod agrees with the prices: (11.5 - 11.2) / 11.2 is about 2.68 %.
constexpr const char* kValidAlert = R"({
  "symbol": "SOUN", "timestamp": "2026-01-05T14:30:00Z", "alert_type": "hod_break",
  "price": 11.5, "volume": 1200000, "volume_ratio": 3.2, "session": "regular",
  "details": {"type": "hod_break", "previous_hod": 11.2, "percent_above_hod": 2.68, "break_count": 1},
  "quality_tier": "A", "recommendation": "TAKE", "confidence_score": 0.9,
  "reasoning": [], "evaluation_latency_us": 800})";

// Records what the consumer did with it, and which events the main loop had
// been sent at that moment.
struct FakeDelivery {
    std::string body;
    // Not owned, and dereferenced by queued_events() without a check, so it must be set before ack
    // or nack runs.
    std::vector<sources::SourceEvent>* events = nullptr;
    types::Result<void, std::string> outcome{};
    std::vector<std::string> calls;
    // Initialised after body, in declaration order, so it measures the text already moved in; were
    // body declared later, this would read an unconstructed string.
    std::uint64_t body_size = body.size();
    bool redelivered = false;

    std::string queued_events() {
        std::string kinds;
        for (const auto& e : *events) {
            // The loop is handed rows, never an evaluated alert.
            kinds += std::holds_alternative<event::Row>(e)          ? "Row " + std::get<event::Row>(e).row->symbol
                     : std::holds_alternative<event::Unreadable>(e) ? "Unreadable " + std::get<event::Unreadable>(e).reason
                                                                    : "other";
        }
        // Emptied here so that whatever handle() still finds in the vector afterwards was sent
        // after the ack or nack.
        events->clear();
        return kinds;
    }
    template <class OnFailure>
    void ack(OnFailure on_failure) {
        calls.push_back("ack after [" + queued_events() + "]");
        if (!outcome) on_failure(outcome.error());
    }
    void nack(bool requeue) {
        calls.push_back(std::string("nack requeue=") + (requeue ? "true" : "false") + " after [" + queued_events() + "]");
    }
};

struct Handled {
    std::vector<std::string> calls;
    std::string log;
};

// Without seen, each call starts with an empty RecentAlerts; passing one lets several calls share
// what was handed on.
Handled handle(std::string body, types::Result<void, std::string> outcome = {}, bool redelivered = false,
               RecentAlerts* seen = nullptr) {
    RecentAlerts fresh;
    RecentAlerts& recent = seen ? *seen : fresh;
    asio::io_context io;
    std::vector<sources::SourceEvent> sent;
    const sources::SourceOutlet outlet{[&sent](sources::SourceEvent e) -> asio::awaitable<bool> {
        sent.push_back(std::move(e));
        co_return true;
    }, {}};
    std::ostringstream log_text;
    spdlog::logger log("test", std::make_shared<spdlog::sinks::ostream_sink_st>(log_text));
    log.set_pattern("%l %v");
    FakeDelivery delivery{std::move(body), &sent, std::move(outcome), {}};
    delivery.redelivered = redelivered;
    auto done = asio::co_spawn(io, handle_delivery(delivery, outlet, log, recent), asio::use_future);
    // The coroutine runs on this thread, inside run(), so done.get() has to follow: called first,
    // it would wait for ever. get() also rethrows an exception that escaped the coroutine.
    io.run();
    done.get();
    EXPECT_TRUE(sent.empty()) << "events sent after the acknowledgement";
    return {delivery.calls, log_text.str()};
}

}  // namespace

TEST(DeliveryHandling, AValidAlertGoesToTheMainLoopBeforeItIsAcknowledged) {
    auto handled = handle(kValidAlert);
    EXPECT_EQ(handled.calls, (std::vector<std::string>{"ack after [Row SOUN]"}));
    EXPECT_EQ(handled.log, "");
}

TEST(DeliveryHandling, AFailedAckIsLoggedAndTheAlertStillDelivered) {
    auto handled = handle(kValidAlert, types::unexpected(std::string("connection closed")));
    EXPECT_EQ(handled.calls, (std::vector<std::string>{"ack after [Row SOUN]"}));
    EXPECT_EQ(handled.log, "error Failed to ack message: connection closed\n");
}

TEST(DeliveryHandling, AnUnreadableBodyIsRejectedWithoutRequeueAndTheMainLoopTold) {
    // An empty body, text that is not JSON, an object lacking fields and an object followed by
    // extra text all end the same way: one nack, no ack.
    for (const char* body : {"", "not json", R"({"symbol":"X"})", "{\"recommendation\":\"TAKE\"} trailing"}) {
        auto handled = handle(body);
        ASSERT_EQ(handled.calls.size(), 1u) << body;
        EXPECT_TRUE(handled.calls[0].starts_with("nack requeue=false after [Unreadable ")) << handled.calls[0];
        EXPECT_TRUE(handled.log.starts_with("error Failed to parse evaluated alert: ")) << handled.log;
    }
}

TEST(DeliveryHandling, TheUnreadableReasonIsOneShortSafeLine) {
    // The text is cut at the line break; the escape byte 0x1b becomes U+FFFD, in UTF-8 the bytes
    // EF BF BD; 200 characters become 60 plus an ellipsis.
    EXPECT_EQ(unreadable_reason("missing field `symbol`\nat line 1"), "missing field `symbol`");
    EXPECT_EQ(unreadable_reason("bad \x1b[2J value"), "bad \xEF\xBF\xBD[2J value");
    const auto long_reason = unreadable_reason(std::string(200, 'x'));
    EXPECT_EQ(long_reason, std::string(60, 'x') + "…");
}

TEST(DeliveryHandling, ARedeliveredAlertAlreadyHandedOnIsAcknowledgedAndNotShownAgain) {
    RecentAlerts recent;
    EXPECT_EQ(handle(kValidAlert, {}, false, &recent).calls, (std::vector<std::string>{"ack after [Row SOUN]"}));
    auto again = handle(kValidAlert, {}, true, &recent);
    // Empty brackets mean no event was sent before the ack, and the check in handle() rules out
    // one sent later.
    EXPECT_EQ(again.calls, (std::vector<std::string>{"ack after []"}));
    EXPECT_TRUE(again.log.starts_with("info Acknowledged a redelivered alert already shown (SOUN ")) << again.log;
    // Only a redelivery is suspected: a publisher may send the same alert twice.
    EXPECT_EQ(handle(kValidAlert, {}, false, &recent).calls, (std::vector<std::string>{"ack after [Row SOUN]"}));
    // A redelivery never handed on is shown.
    EXPECT_EQ(handle(kValidAlert, {}, true).calls, (std::vector<std::string>{"ack after [Row SOUN]"}));
}

TEST(DeliveryHandling, RecentAlertsForgetTheOldestBeyondTheirCapacity) {
    RecentAlerts recent;
    const auto key = [](std::int64_t i) { return RecentAlerts::Key{"S", types::AlertType::hod_break, {i, 0}}; };
    // The bound is inclusive, so kCapacity + 1 distinct keys go in, one too many: key 0 drops out
    // while key 1 and the newest stay.
    for (std::int64_t i = 0; i <= static_cast<std::int64_t>(RecentAlerts::kCapacity); ++i) recent.remember(key(i));
    EXPECT_FALSE(recent.contains(key(0)));
    EXPECT_TRUE(recent.contains(key(1)));
    EXPECT_TRUE(recent.contains(key(RecentAlerts::kCapacity)));
}

TEST(DeliveryHandling, ABodyOverTheLimitIsRejectedUnparsedEvenWhenValid) {
    std::string at_limit = kValidAlert;
    // Trailing spaces keep the JSON valid while bringing the body to exactly 1048576 bytes, which
    // is still accepted; the one space added below makes 1048577 and tips it over.
    at_limit.resize(kMaxMessageBytes, ' ');
    EXPECT_EQ(handle(at_limit).calls, (std::vector<std::string>{"ack after [Row SOUN]"}));

    auto handled = handle(at_limit + " ");
    EXPECT_EQ(handled.calls,
              (std::vector<std::string>{"nack requeue=false after [Unreadable 1048577 bytes, over the 1048576 byte limit]"}));
    EXPECT_EQ(handled.log, "warning Rejected a message body of 1048577 bytes without parsing it (limit 1048576 bytes)\n");
}
