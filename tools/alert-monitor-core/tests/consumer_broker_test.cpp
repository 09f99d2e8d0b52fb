// The AMQP alert consumer and its binding maintenance against the local
// broker. Every test suite works in a virtual host of its own, so deleting
// exchanges and queues, closing connections and refusing the login touch
// nobody else.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "alert_monitor_core/roads/broker/consumer.hpp"
#include "alert_monitor_core/roads/broker/error.hpp"
#include "alert_monitor_core/roads/message_limits.hpp"
#include "support/broker.hpp"
#include "support/source_channel.hpp"

namespace alert_monitor_core {
namespace {

namespace asio = boost::asio;
namespace amqp = brenvalta_common::amqp;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using brenvalta_common::testing::LogCapture;
using brenvalta_common::testing::TestVhost;
using brenvalta_common::testing::unique_name;

const std::string kExchange = "brenvalta.alerts.evaluated";
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// Short waits so the retries show within a test; the program waits 5 s and 300 s.
constexpr ConsumerTimings kTestTimings{std::chrono::seconds(1), std::chrono::seconds(1)};

constexpr const char* kAlertTemplate = R"({{
  "symbol": "{}", "timestamp": "2026-01-05T14:30:00Z", "alert_type": "hod_break",
  "price": 11.5, "volume": 1200000, "volume_ratio": 3.2, "session": "regular",
  "details": {{"type": "hod_break", "previous_hod": 11.2, "percent_above_hod": 2.68, "break_count": 1}},
  "quality_tier": "A", "recommendation": "TAKE", "confidence_score": 0.9,
  "reasoning": [], "evaluation_latency_us": 800}})";

std::string alert_body(const std::string& symbol) { return fmt::format(fmt::runtime(kAlertTemplate), symbol); }

std::string kind_of(const sources::SourceEvent& e) {
    if (const auto* s = std::get_if<sources::SourceState>(&e)) {
        constexpr const char* states[] = {"Connecting", "Live",    "Lost",   "ServerFeedDown",
                                          "Playing",    "Finished", "Silent", "Failed"};
        static_assert(std::size(states) == std::variant_size_v<sources::SourceState>);
        return states[s->index()];
    }
    constexpr const char* names[] = {"Row", "News", "state", "Unreadable"};
    static_assert(std::size(names) == std::variant_size_v<sources::SourceEvent>);
    return names[e.index()];
}

const std::string& symbol_of(const sources::SourceEvent& e) { return std::get<event::Row>(e).row->symbol; }
const std::string& reason_of(const sources::SourceEvent& e) {
    return std::get<sources::state::Lost>(std::get<sources::SourceState>(e)).reason;
}

// Runs a test body on a two-thread io_context and stops it when the body
// ends: the binding maintenance task never ends on its own.
void run_test(std::function<asio::awaitable<void>()> body) {
    asio::io_context context;
    std::exception_ptr failure;
    asio::co_spawn(context, body(), [&](std::exception_ptr e) {
        failure = e;
        context.stop();
    });
    brenvalta_common::testing::run_context(context, 2);
    if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(kUseTuple);
}

// The result of a run, set by its completion handler on some runtime thread.
struct Outcome {
    std::optional<types::Result<void, ErrorChain>> result;
    std::atomic<bool> done{false};

    static auto recorder(std::shared_ptr<Outcome> o) {
        return [o](std::exception_ptr, types::Result<void, ErrorChain> r) {
            o->result.emplace(std::move(r));
            o->done.store(true, std::memory_order_release);
        };
    }
};

class ConsumerBrokerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vhost_ = new TestVhost(); }
    static void TearDownTestSuite() {
        delete vhost_;
        vhost_ = nullptr;
    }

    // A consumer identifier no other test uses; its queue is kExchange + "." + base.
    const std::string id_ = unique_name("h6");
    const std::string base_ = "alert-monitor-" + id_;
    const std::string queue_ = kExchange + "." + base_;
    LogCapture logs_;

    static TestVhost* vhost_;

    struct Running {
        std::shared_ptr<AlertConsumer> consumer;
        testing::SourceReceiver events;
        ShutdownSender shutdown;
        std::shared_ptr<Outcome> outcome;
    };

    // Creates a consumer in the test's vhost (at `url`, by default the vhost's
    // own) and starts its run.
    asio::awaitable<Running> start(std::string exchange = kExchange, bool shutdown_first = false, std::string url = {},
                                   ConsumerTimings timings = kTestTimings,
                                   brenvalta_common::QueueType type = brenvalta_common::QueueType::classic) {
        auto created =
            co_await AlertConsumer::create(url.empty() ? vhost_->url() : url, exchange, id_, 10, timings, type);
        if (!created) throw std::runtime_error(created.error().render());
        auto consumer = std::make_shared<AlertConsumer>(std::move(created).value());
        auto [tx, rx] = testing::make_source_channel(co_await asio::this_coro::executor);
        auto [stop, watch] = make_shutdown_signal();
        if (shutdown_first) stop.send(true);
        auto outcome = std::make_shared<Outcome>();
        asio::co_spawn(co_await asio::this_coro::executor, consumer->run(std::move(tx), std::move(watch)),
                       Outcome::recorder(outcome));
        co_return Running{consumer, std::move(rx), std::move(stop), outcome};
    }

    // The next event, or nothing after `limit` or once the channel closed.
    static asio::awaitable<std::optional<sources::SourceEvent>> next_event(testing::SourceReceiver& rx,
                                                                          std::chrono::seconds limit = 20s) {
        asio::steady_timer timer(co_await asio::this_coro::executor, limit);
        auto got = co_await (rx.receive() || timer.async_wait(kUseTuple));
        if (got.index() == 1) co_return std::nullopt;
        co_return std::get<0>(std::move(got));
    }

    static asio::awaitable<sources::SourceEvent> expect_event(testing::SourceReceiver& rx, const std::string& kind) {
        auto e = co_await next_event(rx);
        CO_ASSERT(e.has_value());
        EXPECT_EQ(kind_of(*e), kind);
        CO_ASSERT(kind_of(*e) == kind);
        co_return std::move(*e);
    }

    static asio::awaitable<types::Result<void, ErrorChain>> finished(Running& r, std::chrono::seconds limit = 20s) {
        for (auto waited = 0ms; !r.outcome->done.load(std::memory_order_acquire); waited += 20ms) {
            CO_ASSERT(waited < limit);
            co_await sleep_for(20ms);
        }
        co_return std::move(*r.outcome->result);
    }

    // Waits until a line of `level` contains `text`.
    asio::awaitable<void> expect_log(const std::string& level, const std::string& text, std::chrono::seconds limit = 20s) {
        for (auto waited = 0ms;; waited += 50ms) {
            for (const auto& m : logs_.messages(level)) {
                if (m.find(text) != std::string::npos) co_return;
            }
            if (waited >= limit) {
                ADD_FAILURE() << "no " << level << " line with: " << text;
                CO_ASSERT(false);
            }
            co_await sleep_for(50ms);
        }
    }

    std::size_t count_logs(const std::string& level, const std::string& text) const {
        std::size_t n = 0;
        for (const auto& m : logs_.messages(level)) n += m.find(text) != std::string::npos;
        return n;
    }

    // A second connection to the vhost, as a publisher or an administrator.
    static asio::awaitable<amqp::Channel> outside_channel() {
        auto connection = co_await amqp::Connection::open(vhost_->url());
        if (!connection) throw std::runtime_error(connection.error().message);
        auto channel = co_await connection->open_channel();
        if (!channel) throw std::runtime_error(channel.error().message);
        co_return std::move(*channel);  // keeps the connection alive
    }

    static asio::awaitable<void> publish(const std::string& body, const std::string& exchange = kExchange) {
        auto ch = co_await outside_channel();
        CO_ASSERT(co_await ch.basic_publish(exchange, "", body));
    }

    static asio::awaitable<std::optional<amqp::QueueDeclareOk>> probe(std::string queue) {
        auto ch = co_await outside_channel();
        amqp::QueueDeclareOptions passive;
        passive.passive = true;
        auto ok = co_await ch.queue_declare(std::move(queue), passive);
        if (!ok) co_return std::nullopt;
        co_return *ok;
    }

    // The messages in the dead-letter queue once `expected` arrived (rejects
    // are handed over without waiting, so they reach the broker a little
    // later), or after 20 s.
    asio::awaitable<std::uint32_t> dead_letters(std::uint32_t expected) {
        std::uint32_t count = 0;
        for (auto waited = 0ms; waited < 20s; waited += 50ms) {
            auto dlq = co_await probe(queue_ + ".dlq");
            CO_ASSERT(dlq);
            count = dlq->message_count;
            if (count >= expected) break;
            co_await sleep_for(50ms);
        }
        co_return count;
    }

    // Closes the consumer's connection and, during its back-off, takes the
    // queue's lock on a connection of the test's own, as a lost node's
    // connection keeps it or a monitor starting takes it. Held while the
    // returned channel lives.
    asio::awaitable<amqp::Channel> take_lock_during_back_off(Running& r) {
        vhost_->close_all_connections();
        co_await expect_event(r.events, "Lost");
        auto holder = co_await outside_channel();
        CO_ASSERT(co_await take_lock(holder));
        co_return holder;
    }

    // The queue's lock, as the consumer takes it; false when refused.
    // (".unlocked": the mark of a consumer without the lock.)
    asio::awaitable<bool> take_lock(amqp::Channel& channel, const std::string& mark = ".lock") const {
        amqp::QueueDeclareOptions lock;
        lock.exclusive = true;
        lock.auto_delete = true;
        auto locked = co_await channel.queue_declare(queue_ + mark, lock);
        co_return locked.has_value();
    }

    // Waits until a connection other than the test's holds the queue's mark
    // of a consumer without the lock, or until none does; false after 20 s.
    asio::awaitable<bool> marked_becomes(bool held) const {
        for (auto waited = 0ms; waited < 20s; waited += 100ms) {
            amqp::QueueDeclareOptions passive;
            passive.passive = true;
            auto found = co_await (co_await outside_channel()).queue_declare(queue_ + ".unlocked", passive);
            const bool refused = !found && found.error().reply && found.error().reply->code == 405;
            if (refused == held) co_return true;
            co_await sleep_for(100ms);
        }
        co_return false;
    }

    // The consumer left its queue for the next name, where alerts reach it.
    asio::awaitable<void> expect_moved_on(Running& r) {
        co_await expect_event(r.events, "Lost");
        co_await expect_event(r.events, "Live");
        co_await expect_log("info", "Connected to RabbitMQ, consuming from " + queue_ + "-1");
        co_await publish(alert_body("MOVE"));
        auto e = co_await expect_event(r.events, "Row");
        EXPECT_EQ(symbol_of(e), "MOVE");
    }

    // The main queue's arguments, as the consumer declares them.
    amqp::FieldTable queue_arguments() const {
        return {{{"x-dead-letter-exchange", std::string()},
                 {"x-dead-letter-routing-key", queue_ + ".dlq"},
                 {"x-message-ttl", std::int64_t{5000}}}};
    }
};

TestVhost* ConsumerBrokerTest::vhost_ = nullptr;

TEST_F(ConsumerBrokerTest, AValidAlertArrivesOnceAndIsAcknowledgedAndShutdownEndsTheRun) {
    run_test([&]() -> asio::awaitable<void> {
        auto r = co_await start();
        EXPECT_EQ(r.consumer->queue_name(), base_);
        co_await expect_event(r.events, "Live");
        co_await publish(alert_body("SOUN"));
        auto e = co_await expect_event(r.events, "Row");
        EXPECT_EQ(symbol_of(e), "SOUN");

        // The consumer tag is the consumer name.
        const std::string consumers =
            brenvalta_common::testing::shell_output(fmt::format("rabbitmqctl list_consumers -q -p '{}' queue_name consumer_tag", vhost_->name()));
        EXPECT_NE(consumers.find(queue_ + "\t" + base_), std::string::npos) << consumers;

        r.shutdown.send(true);
        auto outcome = co_await finished(r);
        EXPECT_TRUE(outcome);
        // Nothing after the alert: no loss on shutdown, then the channel closes.
        EXPECT_FALSE(co_await next_event(r.events));

        // Acknowledged: nothing came back to the queue when the consumer went.
        auto left = co_await probe(queue_);
        CO_ASSERT(left);
        EXPECT_EQ(left->message_count, 0u);
        EXPECT_EQ(left->consumer_count, 0u);

        const std::vector<std::string> expected_info{
            "Consuming from queue: " + queue_,
            "Started periodic binding maintenance task (every 5 minutes)",
            "Connected to RabbitMQ, consuming from " + queue_,
            "Shutdown signal received",
        };
        std::vector<std::string> consumer_info;
        for (const auto& m : logs_.messages("info")) {
            for (const auto& want : expected_info) {
                if (m == want) consumer_info.push_back(m);
            }
        }
        EXPECT_EQ(consumer_info, expected_info);
        EXPECT_EQ(count_logs("error", ""), 0u);
    });
}

TEST_F(ConsumerBrokerTest, AnUnreadableBodyIsDeadLetteredAndTheNextAlertStillArrives) {
    run_test([&]() -> asio::awaitable<void> {
        auto r = co_await start();
        co_await expect_event(r.events, "Live");
        co_await publish("this is not JSON");
        co_await publish(alert_body("MARA"));
        auto unreadable = co_await expect_event(r.events, "Unreadable");
        EXPECT_TRUE(std::get<event::Unreadable>(unreadable).reason == "expected ident at line 1 column 2")
            << std::get<event::Unreadable>(unreadable).reason;
        auto e = co_await expect_event(r.events, "Row");
        EXPECT_EQ(symbol_of(e), "MARA");
        co_await expect_log("error", "Failed to parse evaluated alert: ");

        EXPECT_EQ(co_await dead_letters(1), 1u);

        r.shutdown.send(true);
        EXPECT_TRUE(co_await finished(r));
        EXPECT_FALSE(co_await next_event(r.events));
    });
}

// A body over the limit is refused before it is read, even a valid alert, and
// a body that smuggles terminal controls is logged with them escaped.
TEST_F(ConsumerBrokerTest, OversizedAndHostileBodiesAreDeadLetteredAndTheNextAlertStillArrives) {
    run_test([&]() -> asio::awaitable<void> {
        auto r = co_await start();
        co_await expect_event(r.events, "Live");
        const std::string oversized = alert_body("HUGE") + std::string(kMaxMessageBytes, ' ');
        co_await publish(oversized);
        std::string hostile = alert_body("EVIL");
        hostile.replace(hostile.find(R"("hod_break")"), 11, R"("\u001b]0;pwned\u0007")");
        co_await publish(hostile);
        co_await publish(alert_body("MARA"));
        co_await expect_event(r.events, "Unreadable");
        auto hostile_reason = std::get<event::Unreadable>(co_await expect_event(r.events, "Unreadable")).reason;
        EXPECT_EQ(hostile_reason.find_first_of("\x1b\x07"), std::string::npos) << hostile_reason;
        auto e = co_await expect_event(r.events, "Row");
        EXPECT_EQ(symbol_of(e), "MARA");
        co_await expect_log("warning", fmt::format("Rejected a message body of {} bytes without parsing it (limit "
                                                   "1048576 bytes)", oversized.size()));
        co_await expect_log("error", "Failed to parse evaluated alert: unknown variant `\\x1b]0;pwned\\x07`");
        for (const auto& line : logs_.lines()) EXPECT_EQ(line.find_first_of("\x1b\x07"), std::string::npos) << line;

        EXPECT_EQ(co_await dead_letters(2), 2u);

        r.shutdown.send(true);
        EXPECT_TRUE(co_await finished(r));
    });
}

// The broker ends the consumer when its queue is deleted; when the queue is
// back by the time the consumer retries, it consumes it as it is.
TEST_F(ConsumerBrokerTest, AnEndedStreamIsReportedAndConsumingResumesOnTheSameQueue) {
    run_test([&]() -> asio::awaitable<void> {
        auto r = co_await start();
        co_await expect_event(r.events, "Live");

        auto admin = co_await outside_channel();
        CO_ASSERT(co_await admin.queue_delete(queue_));
        amqp::QueueDeclareOptions same;
        same.arguments = queue_arguments();
        CO_ASSERT(co_await admin.queue_declare(queue_, same));
        CO_ASSERT(co_await admin.queue_bind(queue_, kExchange, ""));

        co_await expect_event(r.events, "Lost");
        co_await expect_log("warning", "Consumer stream ended");
        co_await expect_event(r.events, "Live");
        co_await expect_log("info", "Reconnecting to RabbitMQ...");
        // The line follows the event.
        for (auto waited = 0ms; count_logs("info", "Connected to RabbitMQ, consuming from " + queue_) < 2; waited += 20ms) {
            CO_ASSERT(waited < 5s);
            co_await sleep_for(20ms);
        }
        EXPECT_EQ(count_logs("info", "Declared queue"), 1u);  // the set-up's only
        EXPECT_EQ(count_logs("warning", "no longer exists"), 0u);

        co_await publish(alert_body("RIOT"));
        co_await expect_event(r.events, "Row");
        r.shutdown.send(true);
        EXPECT_TRUE(co_await finished(r));
    });
}

// A broker restart drops the non-durable queue: the consumer declares it again
// under its name, with its arguments and binding, and goes on.
TEST_F(ConsumerBrokerTest, AQueueTheBrokerLostIsDeclaredAgainWithItsArgumentsAndBinding) {
    run_test([&]() -> asio::awaitable<void> {
        auto r = co_await start();
        co_await expect_event(r.events, "Live");

        auto admin = co_await outside_channel();
        CO_ASSERT(co_await admin.queue_delete(queue_));
        CO_ASSERT(co_await admin.queue_delete(queue_ + ".dlq"));

        // No error: the loss was repaired.
        EXPECT_EQ(reason_of(co_await expect_event(r.events, "Lost")), "feed ended");
        co_await expect_event(r.events, "Live");
        co_await expect_log("warning", "Queue " + queue_ + " no longer exists on the broker, declaring it again");
        EXPECT_EQ(count_logs("error", ""), 0u);

        // Same arguments: declaring it with them again is accepted as-is.
        amqp::QueueDeclareOptions same;
        same.arguments = queue_arguments();
        auto checker = co_await outside_channel();
        auto again = co_await checker.queue_declare(queue_, same);
        EXPECT_TRUE(again) << again.error().message;
        EXPECT_TRUE(co_await probe(queue_ + ".dlq"));

        co_await publish(alert_body("PLUG"));  // reaches it through the binding
        auto e = co_await expect_event(r.events, "Row");
        EXPECT_EQ(symbol_of(e), "PLUG");
        r.shutdown.send(true);
        EXPECT_TRUE(co_await finished(r));
    });
}

// Long enough for the test to take the lock while the consumer waits.
const ConsumerTimings kLockTakingTimings{std::chrono::seconds(3), std::chrono::seconds(1)};

// A lock whose holder does not consume (a lost connection's, as a killed
// node's stays a while): the consumer, asked again in vain, consumes its queue
// without it, and holds it again once it is free.
TEST_F(ConsumerBrokerTest, ALockWithoutAConsumerIsPassedOverAndTakenOnceFree) {
    run_test([&]() -> asio::awaitable<void> {
        auto r = co_await start(kExchange, false, {}, kLockTakingTimings);
        co_await expect_event(r.events, "Live");
        std::optional<amqp::Channel> holder = co_await take_lock_during_back_off(r);

        co_await expect_event(r.events, "Live");
        co_await expect_log("warning", "Queue " + queue_ + " is still locked by a lost connection (0 consumers counted)");
        EXPECT_EQ(count_logs("warning", "asking again in a moment"), 1u);
        EXPECT_EQ(count_logs("error", "RESOURCE_LOCKED"), 0u);
        EXPECT_EQ(count_logs("info", "Consuming from queue: " + queue_ + "-1"), 0u);
        co_await publish(alert_body("HOLD"));
        auto e = co_await expect_event(r.events, "Row");
        EXPECT_EQ(symbol_of(e), "HOLD");

        holder.reset();
        co_await expect_log("info", "Holding the lock of queue " + queue_ + " again");
        auto other = co_await outside_channel();
        EXPECT_FALSE(co_await take_lock(other));
        r.shutdown.send(true);
        EXPECT_TRUE(co_await finished(r));
    });
}

// The lock's holder was only about to consume: once it does, the consumer
// that went on without the lock leaves the queue to it for the next name,
// where every alert still reaches it. (A classic queue refuses the holder's
// consumer instead: this one's is exclusive. A quorum queue takes both.)
TEST_F(ConsumerBrokerTest, AConsumerWithoutTheLockLeavesAQuorumQueueToItsHolderOnceItConsumes) {
    run_test([&]() -> asio::awaitable<void> {
        auto r = co_await start(kExchange, false, {}, kLockTakingTimings, brenvalta_common::QueueType::quorum);
        co_await expect_event(r.events, "Live");
        auto holder = co_await take_lock_during_back_off(r);
        co_await expect_event(r.events, "Live");
        co_await expect_log("warning", "is still locked by a lost connection");
        EXPECT_TRUE(co_await marked_becomes(true)) << "consuming without the lock, unmarked";

        auto holding = co_await std::move(holder).basic_consume(queue_, "holder");
        CO_ASSERT(holding);
        co_await expect_log("warning", "The holder of the lock of queue " + queue_ + " consumes it too (2 consumers)");
        co_await expect_moved_on(r);
        EXPECT_TRUE(co_await marked_becomes(false)) << "the mark was not given back";
        r.shutdown.send(true);
        EXPECT_TRUE(co_await finished(r));
    });
}

// The other way round: a consumer that went on without the lock may not tell
// the holder's consumer from its own former one, still counted by a quorum
// queue, and would share the queue for good. The holder leaves the queue and
// gives its lock back, once that consumer marks the queue: unmarked, it is a
// lost node's consumer, which a quorum queue counts until the node is back.
TEST_F(ConsumerBrokerTest, TheHolderLeavesAQuorumQueueAndItsLockToAConsumerThatMarksItUnlocked) {
    run_test([&]() -> asio::awaitable<void> {
        auto r = co_await start(kExchange, false, {}, kTestTimings, brenvalta_common::QueueType::quorum);
        co_await expect_event(r.events, "Live");
        auto unlocked = co_await outside_channel();
        auto sharing = co_await std::move(unlocked).basic_consume(queue_, "without-the-lock");
        CO_ASSERT(sharing);
        co_await expect_log("info", "Queue " + queue_ + " counts 2 consumers but none without its lock: staying");
        EXPECT_EQ(count_logs("warning", "is consumed without its lock as well"), 0u);

        auto marker = co_await outside_channel();
        CO_ASSERT(co_await take_lock(marker, ".unlocked"));
        co_await expect_log("warning", "Queue " + queue_ + " is consumed without its lock as well (2 consumers)");
        co_await expect_moved_on(r);
        auto other = co_await outside_channel();
        EXPECT_TRUE(co_await take_lock(other)) << "the lock was not given back";
        r.shutdown.send(true);
        EXPECT_TRUE(co_await finished(r));
    });
}

// Connections dropped while the login is refused: the stream fails, then every
// consume fails and is retried until the broker lets the consumer in again.
TEST_F(ConsumerBrokerTest, FailuresToConsumeAreReportedAndRetriedUntilTheBrokerIsBack) {
    run_test([&]() -> asio::awaitable<void> {
        auto r = co_await start();
        co_await expect_event(r.events, "Live");

        vhost_->refuse_guest();
        vhost_->close_all_connections();
        // Each loss carries the error that caused it.
        auto stream_error = co_await expect_event(r.events, "Lost");
        co_await expect_log("error", "Consumer error: " + reason_of(stream_error));

        for (int attempt = 0; attempt < 2; ++attempt) {
            auto refused = co_await expect_event(r.events, "Lost");
            const auto& text = reason_of(refused);
            EXPECT_TRUE(text.starts_with("RabbitMQ error: ")) << text;
            co_await expect_log("error", "Failed to connect consumer: " + text);
        }

        vhost_->admit_guest();
        for (;;) {  // a retry may still fail while the permission change spreads
            auto e = co_await next_event(r.events);
            CO_ASSERT(e.has_value());
            if (kind_of(*e) == "Live") break;
        }
        co_await publish(alert_body("LCID"));
        co_await expect_event(r.events, "Row");
        r.shutdown.send(true);
        EXPECT_TRUE(co_await finished(r));
    });
}

// Two nodes (the same broker named twice): a lost connection is followed at
// once by the next node, not after the back-off; the back-off comes only once
// an attempt on each node has failed.
TEST_F(ConsumerBrokerTest, ALostNodeIsFollowedAtOnceAndTheBackOffWaitsUntilEveryNodeFailed) {
    run_test([&]() -> asio::awaitable<void> {
        const ConsumerTimings hour_long_back_off{std::chrono::hours(1), std::chrono::hours(1)};
        auto r = co_await start(kExchange, false, vhost_->url() + ", " + vhost_->url(), hour_long_back_off);
        co_await expect_event(r.events, "Live");
        vhost_->close_all_connections();
        auto lost = co_await expect_event(r.events, "Lost");
        EXPECT_TRUE(reason_of(lost).starts_with("connection to localhost:5672 lost: ")) << reason_of(lost);
        co_await expect_event(r.events, "Live");
        co_await publish(alert_body("NEXT"));
        co_await expect_event(r.events, "Row");

        vhost_->refuse_guest();
        vhost_->close_all_connections();
        co_await expect_event(r.events, "Lost");
        for (int node = 0; node < 2; ++node) co_await expect_event(r.events, "Lost");
        // Two losses and the first failed attempt went on at once; the second
        // failed attempt waits out the back-off.
        EXPECT_EQ(count_logs("info", "Trying the next RabbitMQ node at once"), 3u);
        EXPECT_EQ(count_logs("info", "Reconnecting to RabbitMQ..."), 0u);
        vhost_->admit_guest();
        r.shutdown.send(true);
        EXPECT_TRUE(co_await finished(r));
    });
}

TEST_F(ConsumerBrokerTest, ShutdownDuringTheBackOffEndsTheRunAtOnceWithoutALogLine) {
    run_test([&]() -> asio::awaitable<void> {
        // A back-off far longer than the test may take.
        auto created = co_await AlertConsumer::create(vhost_->url(), kExchange, id_, 10,
                                                      ConsumerTimings{std::chrono::hours(1), std::chrono::hours(1)});
        CO_ASSERT(created);
        auto consumer = std::make_shared<AlertConsumer>(std::move(created).value());
        auto [tx, rx] = testing::make_source_channel(co_await asio::this_coro::executor);
        auto [stop, watch] = make_shutdown_signal();
        auto outcome = std::make_shared<Outcome>();
        asio::co_spawn(co_await asio::this_coro::executor, consumer->run(std::move(tx), std::move(watch)),
                       Outcome::recorder(outcome));
        Running r{consumer, std::move(rx), stop, outcome};
        co_await expect_event(r.events, "Live");

        auto admin = co_await outside_channel();
        CO_ASSERT(co_await admin.queue_delete(queue_));
        co_await expect_event(r.events, "Lost");
        const auto lines_before = logs_.lines().size();
        r.shutdown.send(true);
        EXPECT_TRUE(co_await finished(r));
        EXPECT_FALSE(co_await next_event(r.events));
        for (std::size_t i = lines_before; i < logs_.lines().size(); ++i) {
            EXPECT_EQ(logs_.lines()[i].find("alert_monitor"), std::string::npos) << logs_.lines()[i];
        }
        EXPECT_EQ(count_logs("info", "Reconnecting"), 0u);
        EXPECT_EQ(count_logs("info", "Shutdown"), 0u);
    });
}

TEST_F(ConsumerBrokerTest, ASignalRaisedBeforeConsumingStopsAtTheLoopHead) {
    run_test([&]() -> asio::awaitable<void> {
        auto r = co_await start(kExchange, /*shutdown_first=*/true);
        EXPECT_TRUE(co_await finished(r));
        EXPECT_FALSE(co_await next_event(r.events));  // not even live
        EXPECT_EQ(count_logs("info", "Shutdown requested, stopping consumer"), 1u);
        EXPECT_EQ(count_logs("info", "Started consuming"), 0u);
    });
}

TEST_F(ConsumerBrokerTest, AFailedQueueSetUpEndsTheRunWithItsErrorAndNoRetry) {
    run_test([&]() -> asio::awaitable<void> {
        auto r = co_await start("brenvalta.not-a-platform-exchange");
        auto outcome = co_await finished(r);
        CO_ASSERT(!outcome);
        const auto& messages = outcome.error().messages;
        CO_ASSERT(messages.size() == 2u);
        EXPECT_EQ(outcome.error().code, BrokerError::failed) << outcome.error().code.message();
        EXPECT_EQ(messages[0], "Failed to setup fanout consumer queue");
        EXPECT_TRUE(messages[1].starts_with(
            "RabbitMQ error: Unknown exchange 'brenvalta.not-a-platform-exchange'. Exchange must be declared in "
            "KNOWN_EXCHANGES whitelist"))
            << messages[1];
        EXPECT_FALSE(co_await next_event(r.events));  // no events, channel closed
        EXPECT_EQ(count_logs("info", "Consuming from queue"), 0u);
        EXPECT_EQ(count_logs("info", "binding maintenance"), 0u);
    });
}

TEST_F(ConsumerBrokerTest, CreationFailsWithThePoolContext) {
    run_test([&]() -> asio::awaitable<void> {
        auto created = co_await AlertConsumer::create("amqp://guest:guest@127.0.0.1:1/%2f", kExchange, id_, 10);
        CO_ASSERT(!created);
        const auto& messages = created.error().messages;
        CO_ASSERT(messages.size() >= 2u);
        // A round over every node fails as a whole, not as one node's connection.
        EXPECT_EQ(created.error().code, BrokerError::failed) << created.error().code.message();
        EXPECT_EQ(messages[0], "Failed to create RabbitMQ pool");
        EXPECT_TRUE(messages[1].starts_with("RabbitMQ error: ")) << messages[1];
    });
}

// The check runs at once and then every period: a deleted exchange is
// re-created and the queue bound again, so alerts flow again.
TEST_F(ConsumerBrokerTest, BindingMaintenanceRestoresADeletedExchange) {
    run_test([&]() -> asio::awaitable<void> {
        auto r = co_await start();
        co_await expect_event(r.events, "Live");
        co_await expect_log("debug", "Verified binding: queue " + queue_ + " -> exchange " + kExchange);

        auto admin = co_await outside_channel();
        CO_ASSERT(co_await admin.exchange_delete(kExchange));
        co_await expect_log("info", "Re-established binding: queue " + queue_ + " -> exchange " + kExchange);

        co_await publish(alert_body("NIO"));
        auto e = co_await expect_event(r.events, "Row");
        EXPECT_EQ(symbol_of(e), "NIO");
        r.shutdown.send(true);
        EXPECT_TRUE(co_await finished(r));
    });
}

// A failed check is logged and the next one follows all the same.
TEST_F(ConsumerBrokerTest, BindingMaintenanceWarnsOnEveryFailedCheckAndKeepsGoing) {
    run_test([&]() -> asio::awaitable<void> {
        auto created = co_await AlertConsumer::create(vhost_->url(), kExchange, id_, 10, kTestTimings);
        CO_ASSERT(created);
        const std::string missing = queue_ + ".never-declared";
        created->start_binding_maintenance(missing);
        const std::string warning = "Failed to verify binding " + missing + " -> " + kExchange + ": RabbitMQ error: ";
        co_await expect_log("warning", warning);
        for (auto waited = 0ms; count_logs("warning", warning) < 2; waited += 100ms) {
            CO_ASSERT(waited < 20s);
            co_await sleep_for(100ms);
        }
        EXPECT_EQ(count_logs("info", "Started periodic binding maintenance task (every 5 minutes)"), 1u);
    });
}

}  // namespace
}  // namespace alert_monitor_core
