// The AMQP client against the local broker.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include <atomic>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "brenvalta_common/amqp.hpp"
#include "support/broker.hpp"

namespace brenvalta_common::amqp {
namespace {

namespace asio = boost::asio;
using testing::run;
using testing::unique_name;

asio::awaitable<Connection> connect(std::string url = testing::broker_url(), std::uint64_t max_body_bytes = 0) {
    auto c = co_await Connection::open(url, kDefaultHeartbeatSecs, max_body_bytes);
    if (!c) throw std::runtime_error("connect: " + c.error().message);
    co_return std::move(*c);
}

asio::awaitable<Channel> channel_of(Connection& c) {
    auto ch = co_await c.open_channel();
    if (!ch) throw std::runtime_error("open_channel: " + ch.error().message);
    co_return std::move(*ch);
}

// Polls `done` on a short timer; the broker's effects arrive asynchronously.
template <class F>
asio::awaitable<bool> eventually(F done) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (int i = 0; i < 300; ++i) {
        if (done()) co_return true;
        timer.expires_after(std::chrono::milliseconds(50));
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return done();
}

template <class F>
asio::awaitable<bool> eventually_async(F done) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (int i = 0; i < 300; ++i) {
        if (co_await done()) co_return true;
        timer.expires_after(std::chrono::milliseconds(50));
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return false;
}

// A consumer of queue "q" in `vhost`, with a channel beside it to publish on.
struct Consuming {
    Connection connection;
    Channel admin;
    DeliveryStream stream;
};

asio::awaitable<Consuming> consume_q(const testing::TestVhost& vhost, std::string tag, std::uint16_t prefetch = 10,
                                     std::uint64_t max_body_bytes = 0) {
    auto c = co_await connect(vhost.url(), max_body_bytes);
    auto admin = co_await channel_of(c);
    CO_ASSERT(co_await admin.queue_declare("q", {}));
    auto consumer_channel = co_await channel_of(c);
    CO_ASSERT(co_await consumer_channel.basic_qos(prefetch, false));
    auto stream = co_await std::move(consumer_channel).basic_consume("q", std::move(tag));
    CO_ASSERT(stream);
    co_return Consuming{std::move(c), std::move(admin), std::move(*stream)};
}

// The bodies of the first `count` messages a new consumer of queue "q" in
// `vhost` is given (on a connection of its own).
asio::awaitable<std::vector<std::string>> bodies_for_a_new_consumer(const testing::TestVhost& vhost, std::string tag,
                                                                    std::size_t count) {
    auto again = co_await connect(vhost.url());
    auto channel = co_await channel_of(again);
    auto stream = co_await std::move(channel).basic_consume("q", std::move(tag));
    if (!stream) throw std::runtime_error("basic_consume: " + stream.error().message);
    std::vector<std::string> bodies;
    while (bodies.size() < count) {
        auto next = co_await stream->next();
        auto* d = std::get_if<Delivery>(&next);
        if (d == nullptr) throw std::runtime_error("the stream ended before " + std::to_string(count) + " messages");
        bodies.push_back(d->body);
    }
    co_return bodies;
}

// "q<TAB>unacknowledged<TAB>ready" for queue "q" in `vhost`, as the broker counts them.
std::string unacked_and_ready(const testing::TestVhost& vhost) {
    return testing::shell_output("rabbitmqctl -q list_queues -p " + vhost.name() +
                                 " --no-table-headers name messages_unacknowledged messages_ready");
}

asio::awaitable<void> delete_queue(Connection& c, const std::string& q) {
    auto ch = co_await channel_of(c);
    (void)co_await ch.queue_delete(q);
}

// What a failed connect says: the host, the port and the system's or the
// broker's reason, never the password.
TEST(AmqpConnection, ConnectFailuresCarryTheReason) {
    run([]() -> asio::awaitable<void> {
        using enum ConnectionFailure;
        const struct {
            const char* uri;
            const char* error;  // the start of the error text
            ConnectionFailure failure;
        } cases[] = {
            {"amqp://guest:secret@127.0.0.1:1/%2f", "cannot connect to 127.0.0.1:1: Connection refused", unreachable},
            // "Name or service not known"; "Temporary failure in name resolution" without a resolver.
            {"amqp://guest:secret@no-such-host.invalid/%2f", "cannot connect to no-such-host.invalid:5672: ", unreachable},
            {"amqp://guest:secret@[::1]:1/%2f", "cannot connect to [::1]:1: ", unreachable},
            {"amqp://guest:secret@localhost:5672/%2f", "login failed at localhost:5672: 403 ACCESS_REFUSED", login_refused},
            {"amqp://guest:guest@localhost:5672/no-such-vhost-h3", "login failed at localhost:5672: 530 NOT_ALLOWED", login_refused},
            // TLS is verified: a plain AMQP port does not pass for a TLS peer.
            {"amqps://guest:secret@localhost:5672/%2f", "cannot connect to localhost:5672: ", unreachable},
            {"http://localhost", "invalid AMQP URI", none},
            {"amqp://guest:secret@host:0/%2f", "invalid AMQP URI", none},
            {"amqp://guest:secret@[::1/%2f", "invalid AMQP URI", none},
        };
        for (const auto& c : cases) {
            auto opened = co_await Connection::open(c.uri);
            CO_ASSERT(!opened);
            EXPECT_EQ(opened.error().message.rfind(c.error, 0), 0u) << c.uri << ": " << opened.error().message;
            EXPECT_EQ(opened.error().failure, c.failure) << c.uri;
            EXPECT_EQ(opened.error().node.has_value(), c.failure != none) << c.uri;
            EXPECT_EQ(opened.error().message.find("secret"), std::string::npos) << "password leaked: " << opened.error().message;
            // What cannot be connected to as written is known without trying.
            EXPECT_EQ(!Connection::check_uri(c.uri), std::string_view(c.error) == "invalid AMQP URI") << c.uri;
        }
    }());
}

TEST(AmqpConnection, BrokerRefusalsCloseOnlyTheirChannelWithTheBrokersText) {
    run([]() -> asio::awaitable<void> {
        auto c = co_await connect();
        auto exchange = unique_name("h3.missing");
        auto ch = co_await channel_of(c);
        auto bound = co_await ch.queue_bind("nothing", exchange, "");
        CO_ASSERT(!(bound));
        EXPECT_EQ(bound.error().message, "404 NOT_FOUND - no exchange '" + exchange + "' in vhost '/'");
        EXPECT_FALSE(ch.is_open());
        auto again = co_await ch.queue_bind("nothing", exchange, "");
        EXPECT_EQ(again.error().message, bound.error().message);  // later commands report why the channel closed

        EXPECT_TRUE(c.is_connected());
        auto q = unique_name("h3.args");
        auto ch2 = co_await channel_of(c);
        QueueDeclareOptions first;
        first.arguments.entries = {{"x-message-ttl", std::int64_t{1000}}};
        CO_ASSERT(co_await ch2.queue_declare(q, first));
        QueueDeclareOptions second;
        second.arguments.entries = {{"x-message-ttl", std::int64_t{2000}}};
        auto mismatch = co_await ch2.queue_declare(q, second);
        CO_ASSERT(!(mismatch));
        EXPECT_NE(mismatch.error().message.find("406 PRECONDITION_FAILED"), std::string::npos) << mismatch.error().message;
        EXPECT_NE(mismatch.error().message.find("inequivalent arg 'x-message-ttl'"), std::string::npos) << mismatch.error().message;
        co_await delete_queue(c, q);
    }());
}

// Every decision on a refusal (queue lost, arguments differ, access refused)
// is taken on the broker's reply code and the refused method, as values.
TEST(AmqpConnection, RefusalsCarryTheBrokersReplyCodeAndMethod) {
    testing::TestVhost vhost;
    run([&]() -> asio::awaitable<void> {
        auto c = co_await connect(vhost.url());
        auto setup = co_await channel_of(c);
        QueueDeclareOptions ttl;
        ttl.arguments.entries = {{"x-message-ttl", std::int64_t{1000}}};
        CO_ASSERT(co_await setup.queue_declare("existing", ttl));
        CO_ASSERT(co_await setup.exchange_declare("fanout", "fanout", false));

        QueueDeclareOptions passive;
        passive.passive = true;
        QueueDeclareOptions other_ttl;
        other_ttl.arguments.entries = {{"x-message-ttl", std::int64_t{2000}}};
        struct Case {
            const char* what;
            std::function<asio::awaitable<BResult<void>>(Channel&)> command;
            BrokerReply reply;
            Refusal refusal;
        };
        auto done = [](auto result) { return result ? BResult<void>{} : types::unexpected(result.error()); };
        const Case cases[] = {
            {"consume a missing queue",
             [&](Channel& ch) -> asio::awaitable<BResult<void>> {
                 co_return done(co_await std::move(ch).basic_consume("missing", "tag"));
             },
             {404, 60, 20}, Refusal::queue_missing},
            {"passive declare of a missing queue",
             [&](Channel& ch) -> asio::awaitable<BResult<void>> {
                 co_return done(co_await ch.queue_declare("missing", passive));
             },
             {404, 50, 10}, Refusal::queue_missing},
            {"declare with other arguments",
             [&](Channel& ch) -> asio::awaitable<BResult<void>> {
                 co_return done(co_await ch.queue_declare("existing", other_ttl));
             },
             {406, 50, 10}, Refusal::arguments_differ},
            {"declare a reserved name",
             [&](Channel& ch) -> asio::awaitable<BResult<void>> {
                 co_return done(co_await ch.queue_declare("amq.reserved", {}));
             },
             {403, 50, 10}, Refusal::access_refused},
            {"bind to a missing exchange",
             [&](Channel& ch) -> asio::awaitable<BResult<void>> {
                 co_return co_await ch.queue_bind("existing", "missing", "");
             },
             {404, 50, 20}, Refusal::bind_target_missing},
            {"exclusive consume of a queue that has a consumer",
             [&](Channel& ch) -> asio::awaitable<BResult<void>> {
                 co_return done(co_await std::move(ch).basic_consume("existing", "second", true));
             },
             {403, 60, 20}, Refusal::access_refused},
            {"declare an exchange with another type",
             [&](Channel& ch) -> asio::awaitable<BResult<void>> {
                 co_return co_await ch.exchange_declare("fanout", "direct", false);
             },
             {406, 40, 10}, Refusal::none},
        };
        // An exclusive consumer can only join a queue nobody consumes.
        auto holder = co_await std::move(co_await channel_of(c)).basic_consume("existing", "first");
        CO_ASSERT(holder);
        for (const auto& test : cases) {
            auto ch = co_await channel_of(c);
            auto refused = co_await test.command(ch);
            CO_ASSERT(!refused);
            EXPECT_EQ(refused.error().reply, std::optional<BrokerReply>(test.reply)) << test.what << ": " << refused.error().message;
            EXPECT_EQ(classify(refused.error().reply), test.refusal) << test.what;
        }
        EXPECT_TRUE(c.is_connected());
    }());
}

TEST(AmqpConnection, PassiveDeclareReportsExistenceAndConsumers) {
    run([]() -> asio::awaitable<void> {
        auto c = co_await connect();
        auto q = unique_name("h3.passive");
        QueueDeclareOptions passive;
        passive.passive = true;

        auto ch = co_await channel_of(c);
        auto missing = co_await ch.queue_declare(q, passive);
        CO_ASSERT(!(missing));
        EXPECT_NE(missing.error().message.find("404 NOT_FOUND - no queue '" + q + "'"), std::string::npos) << missing.error().message;

        auto ch2 = co_await channel_of(c);
        CO_ASSERT(co_await ch2.queue_declare(q, {}));
        auto consumer_channel = co_await channel_of(c);
        auto stream = co_await std::move(consumer_channel).basic_consume(q, "h3-tag");
        CO_ASSERT(stream);
        auto probe = co_await ch2.queue_declare(q, passive);
        CO_ASSERT(probe);
        EXPECT_EQ(probe->queue, q);
        EXPECT_EQ(probe->consumer_count, 1u);
        co_await delete_queue(c, q);
    }());
}

TEST(AmqpConnection, DeliveriesArriveInOrderAndAckNackReachTheBroker) {
    run([]() -> asio::awaitable<void> {
        auto c = co_await connect();
        auto q = unique_name("h3.flow");
        auto dlq = q + ".dlq";
        auto admin = co_await channel_of(c);
        CO_ASSERT(co_await admin.queue_declare(dlq, {}));
        QueueDeclareOptions options;
        options.arguments.entries = {{"x-dead-letter-exchange", std::string()},
                                     {"x-dead-letter-routing-key", dlq}};
        CO_ASSERT(co_await admin.queue_declare(q, options));

        auto consumer_channel = co_await channel_of(c);
        CO_ASSERT(co_await consumer_channel.basic_qos(10, false));
        auto stream = co_await std::move(consumer_channel).basic_consume(q, "h3-flow");
        CO_ASSERT(stream);

        auto publisher = co_await channel_of(c);
        for (std::string body : {"one", "two", "three"}) CO_ASSERT(co_await publisher.basic_publish("", q, body));

        bool ack_failed = false;
        std::vector<std::string> bodies;
        for (int i = 0; i < 3; ++i) {
            auto item = co_await stream->next();
            auto* d = std::get_if<Delivery>(&item);
            CO_ASSERT(d != nullptr);
            bodies.push_back(d->body);
            EXPECT_EQ(d->routing_key, q);
            if (d->body == "two") {
                d->nack(false);
            } else {
                d->ack([&](const BrenvaltaError&) { ack_failed = true; });
            }
        }
        EXPECT_EQ(bodies, (std::vector<std::string>{"one", "two", "three"}));

        // The rejected message was dead-lettered; the acknowledged ones are gone.
        QueueDeclareOptions passive;
        passive.passive = true;
        auto check = co_await channel_of(c);
        std::uint32_t dead_letters = 0;
        EXPECT_TRUE(co_await eventually_async([&]() -> asio::awaitable<bool> {
            auto dead = co_await check.queue_declare(dlq, passive);
            dead_letters = dead ? dead->message_count : 0;
            co_return dead_letters == 1;
        }));
        EXPECT_EQ(dead_letters, 1u);
        auto main = co_await check.queue_declare(q, passive);
        CO_ASSERT(main);
        EXPECT_EQ(main->message_count, 0u);
        EXPECT_FALSE(ack_failed);
        co_await delete_queue(c, q);
        co_await delete_queue(c, dlq);
    }());
}

TEST(AmqpConnection, AWaitCancelledByATimerLeavesTheStreamWorking) {
    run([]() -> asio::awaitable<void> {
        auto c = co_await connect();
        auto q = unique_name("h3.race");
        auto admin = co_await channel_of(c);
        CO_ASSERT(co_await admin.queue_declare(q, {}));
        auto consumer_channel = co_await channel_of(c);
        auto stream = co_await std::move(consumer_channel).basic_consume(q, "h3-race");
        CO_ASSERT(stream);

        using namespace asio::experimental::awaitable_operators;
        asio::steady_timer timer(co_await asio::this_coro::executor);
        timer.expires_after(std::chrono::milliseconds(10));
        auto first = co_await (timer.async_wait(asio::use_awaitable) || stream->next_batch());
        EXPECT_EQ(first.index(), 0u);  // nothing was published: the timer wins, the wait is cancelled

        CO_ASSERT(co_await admin.basic_publish("", q, "after the race"));
        timer.expires_after(std::chrono::seconds(30));
        auto second = co_await (stream->next_batch() || timer.async_wait(asio::use_awaitable));
        CO_ASSERT(second.index() == 0u);
        const auto& batch = std::get<0>(second);
        CO_ASSERT(batch.size() == 1u);
        auto* d = std::get_if<Delivery>(&batch.front());
        CO_ASSERT(d != nullptr);
        EXPECT_EQ(d->body, "after the race");
        co_await delete_queue(c, q);
    }());
}

// Acks do not wait for the driver; one that finds its channel closed is still
// reported, with the reason the channel closed.
TEST(AmqpConnection, AnAckWhoseChannelDiedIsReported) {
    testing::TestVhost vhost;
    run([&]() -> asio::awaitable<void> {
        auto [c, admin, stream] = co_await consume_q(vhost, "h3-ack");
        for (std::string body : {"one", "two"}) CO_ASSERT(co_await admin.basic_publish("", "q", body));
        std::vector<Delivery> received;
        while (received.size() < 2) {
            auto item = co_await stream.next();
            auto* d = std::get_if<Delivery>(&item);
            CO_ASSERT(d != nullptr);
            received.push_back(std::move(*d));
        }

        std::vector<BrenvaltaError> failures;
        auto record = [&](const BrenvaltaError& error) { failures.push_back(error); };
        received[0].ack(record);
        received[0].ack(record);  // an unknown delivery tag: the broker closes the channel
        auto item = co_await stream.next();
        auto* closed = std::get_if<StreamError>(&item);
        CO_ASSERT(closed != nullptr);
        EXPECT_EQ(classify(closed->reply), Refusal::none);
        CO_ASSERT(closed->reply.has_value());
        EXPECT_EQ(closed->reply->code, 406);
        EXPECT_TRUE(failures.empty()) << "both acks were handed over before the channel closed";

        received[1].ack(record);
        CO_ASSERT(co_await eventually([&] { return !failures.empty(); }));
        EXPECT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures.front().message, closed->message);
        EXPECT_EQ(failures.front().reply, closed->reply);
        EXPECT_TRUE(c.is_connected());
    }());
}

// A connection lost while a batch is being handled: what was acknowledged
// before stays acknowledged, everything else comes again to the next consumer.
TEST(AmqpConnection, ABatchCutByAConnectionLossLosesNothingUnacknowledged) {
    testing::TestVhost vhost;
    run([&]() -> asio::awaitable<void> {
        auto [c, admin, stream] = co_await consume_q(vhost, "h3-cut");
        for (int i = 0; i < 10; ++i) CO_ASSERT(co_await admin.basic_publish("", "q", std::to_string(i)));

        std::vector<Delivery> received;
        while (received.size() < 10) {
            for (auto& item : co_await stream.next_batch()) {
                auto* d = std::get_if<Delivery>(&item);
                CO_ASSERT(d != nullptr);
                received.push_back(std::move(*d));
            }
        }
        for (int i = 0; i < 4; ++i) received[i].ack();
        CO_ASSERT(co_await eventually([&] { return unacked_and_ready(vhost) == "q\t6\t0\n"; }));

        vhost.close_all_connections();
        // An ack written before the close reached this side is lost without a
        // word (the broker drops it); one handed over after is reported.
        auto item = co_await stream.next();
        EXPECT_TRUE(std::holds_alternative<StreamError>(item));
        int failed = 0;
        for (int i = 4; i < 10; ++i) received[i].ack([&](const BrenvaltaError&) { ++failed; });
        CO_ASSERT(co_await eventually([&] { return failed == 6; }));

        EXPECT_EQ(co_await bodies_for_a_new_consumer(vhost, "h3-cut-again", 6),
                  (std::vector<std::string>{"4", "5", "6", "7", "8", "9"}));
    }());
}

TEST(AmqpConnection, DeletingTheQueueEndsTheStream) {
    run([]() -> asio::awaitable<void> {
        auto c = co_await connect();
        auto other = co_await connect();  // the fault comes from someone else
        auto q = unique_name("h3.cancel");
        auto admin = co_await channel_of(c);
        CO_ASSERT(co_await admin.queue_declare(q, {}));
        auto consumer_channel = co_await channel_of(c);
        auto stream = co_await std::move(consumer_channel).basic_consume(q, "h3-cancel");
        CO_ASSERT(stream);

        co_await delete_queue(other, q);
        auto item = co_await stream->next();
        EXPECT_TRUE(std::holds_alternative<StreamEnd>(item));
        EXPECT_TRUE(std::holds_alternative<StreamEnd>(co_await stream->next()));
        EXPECT_TRUE(c.is_connected());
    }());
}

TEST(AmqpConnection, ClosedConnectionEndsStreamsWithTheBrokersReason) {
    testing::TestVhost vhost;
    run([&]() -> asio::awaitable<void> {
        auto [c, admin, stream] = co_await consume_q(vhost, "h3-closed");

        vhost.close_all_connections();
        auto item = co_await stream.next();
        auto* error = std::get_if<StreamError>(&item);
        CO_ASSERT(error != nullptr);
        // The loss names the node and its cause, in the text and as values.
        EXPECT_EQ(error->message.rfind("connection to localhost:5672 lost: 320 CONNECTION_FORCED", 0), 0u) << error->message;
        EXPECT_EQ(error->failure, ConnectionFailure::lost);
        EXPECT_EQ(error->node, (NodeAddress{"localhost", 5672}));
        EXPECT_EQ(error->reason.rfind("320 CONNECTION_FORCED", 0), 0u) << error->reason;
        EXPECT_EQ(c.ended_by(), ConnectionFailure::lost);
        EXPECT_TRUE(std::holds_alternative<StreamEnd>(co_await stream.next()));
        EXPECT_FALSE(c.is_connected());
        EXPECT_FALSE(admin.is_open());
        auto refused = co_await c.open_channel();
        CO_ASSERT(!(refused));
        EXPECT_NE(refused.error().message.find("CONNECTION_FORCED"), std::string::npos);
    }());
}

// The liveness probe is a round trip on the consuming channel that leaves
// the consumer as it was; giving the connection up ends the stream as lost.
TEST(AmqpConnection, TheProbeIsAnsweredAndGivingUpEndsTheStreamAsSilent) {
    testing::TestVhost vhost;
    run([&]() -> asio::awaitable<void> {
        auto [c, admin, stream] = co_await consume_q(vhost, "h3-probe");
        EXPECT_EQ(stream.probe_answers(), 0u);
        stream.probe();
        stream.probe();
        CO_ASSERT(co_await eventually([&] { return stream.probe_answers() == 2; }));
        CO_ASSERT(co_await admin.basic_publish("", "q", "after the probe"));
        auto item = co_await stream.next();
        auto* delivery = std::get_if<Delivery>(&item);
        CO_ASSERT(delivery != nullptr);
        EXPECT_EQ(delivery->body, "after the probe");
        EXPECT_FALSE(delivery->redelivered);
        delivery->ack();

        stream.abandon("no answer to the liveness probe within 6 s");
        item = co_await stream.next();
        auto* error = std::get_if<StreamError>(&item);
        CO_ASSERT(error != nullptr);
        EXPECT_EQ(error->message, "connection to localhost:5672 lost: no answer to the liveness probe within 6 s");
        EXPECT_EQ(error->failure, ConnectionFailure::silent);
        EXPECT_EQ(c.ended_by(), ConnectionFailure::silent);
        EXPECT_TRUE(std::holds_alternative<StreamEnd>(co_await stream.next()));
    }());
}

// A TCP relay in front of the broker that can freeze: it then passes no byte
// either way and keeps both connections open, as a stopped broker process
// does. What the client sends meanwhile is only counted.
class FreezableRelay {
public:
    FreezableRelay() {
        const std::string broker = testing::broker_url();
        std::smatch at;
        if (!std::regex_search(broker, at, std::regex("@([^:/@]+):([0-9]+)"))) throw std::runtime_error("no host:port");
        host_ = at[1];
        port_ = at[2];
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("relay: cannot listen");
        }
        url_ = at.prefix().str() + "@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + at.suffix().str();
        thread_ = std::thread([this] { serve(); });
    }
    ~FreezableRelay() {
        cut();
        thread_.join();
        ::close(listener_);
    }

    const std::string& url() const { return url_; }
    // Returns once nothing more passes.
    void freeze() {
        frozen_ = true;
        while (!frozen_seen_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::size_t sent_while_frozen() const { return sent_while_frozen_; }
    // Closes both connections.
    void cut() { stop_ = true; }

private:
    int dial() const {
        addrinfo hint{};
        hint.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host_.c_str(), port_.c_str(), &hint, &found) != 0) return -1;
        int fd = -1;
        for (auto* a = found; a != nullptr && fd < 0; a = a->ai_next) {
            fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
                ::close(fd);
                fd = -1;
            }
        }
        ::freeaddrinfo(found);
        return fd;
    }

    static bool pass(int from, int to) {
        char buffer[16384];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        return n > 0 && ::send(to, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
    }

    void serve() {
        int client = -1, broker = -1;
        while (!stop_) {
            if (client < 0) {
                pollfd waiting{listener_, POLLIN, 0};
                if (::poll(&waiting, 1, 50) == 1) {
                    client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                    broker = dial();
                }
                continue;
            }
            const bool frozen = frozen_;
            frozen_seen_ = frozen;
            pollfd ends[2] = {{client, POLLIN, 0}, {broker, static_cast<short>(frozen ? 0 : POLLIN), 0}};
            if (::poll(ends, 2, 50) <= 0) continue;
            if (ends[0].revents != 0) {
                if (frozen) {
                    char buffer[16384];
                    const ssize_t n = ::read(client, buffer, sizeof buffer);
                    if (n <= 0) break;
                    sent_while_frozen_ += static_cast<std::size_t>(n);
                } else if (!pass(client, broker)) {
                    break;
                }
            }
            if (ends[1].revents != 0 && !pass(broker, client)) break;
        }
        if (client >= 0) ::close(client);
        if (broker >= 0) ::close(broker);
    }

    std::string host_, port_, url_;
    int listener_ = -1;
    std::atomic<bool> frozen_{false}, frozen_seen_{false}, stop_{false};
    std::atomic<std::size_t> sent_while_frozen_{0};
    std::thread thread_;
};

// A command waiting for an answer from a broker that froze does not keep the
// connection: giving it up ends the stream and that command at once, as
// given up, long before the command's own timeout.
TEST(AmqpConnection, GivingUpEndsACommandWaitingOnAFrozenBroker) {
    using namespace asio::experimental::awaitable_operators;
    FreezableRelay relay;
    run([&]() -> asio::awaitable<void> {
        struct CutAtEnd {  // a command still waiting fails then, and the run ends
            FreezableRelay& relay;
            ~CutAtEnd() { relay.cut(); }
        } cut_at_end{relay};
        // No heartbeat and a long command timeout: only giving up can end the wait.
        auto opened = co_await Connection::open(relay.url(), 0, 0, 600);
        CO_ASSERT(opened);
        auto admin = co_await channel_of(*opened);
        const std::string q = unique_name("h3.frozen");
        QueueDeclareOptions own;
        own.exclusive = true;
        CO_ASSERT(co_await admin.queue_declare(q, own));
        auto consuming = co_await channel_of(*opened);
        auto stream = co_await std::move(consuming).basic_consume(q, "frozen");
        CO_ASSERT(stream);

        relay.freeze();
        auto waiting = std::make_shared<std::optional<BResult<QueueDeclareOk>>>();
        asio::co_spawn(
            co_await asio::this_coro::executor,
            [&admin, q, waiting]() -> asio::awaitable<void> {
                QueueDeclareOptions passive;
                passive.passive = true;
                *waiting = co_await admin.queue_declare(q, passive);
            },
            asio::detached);
        CO_ASSERT(co_await eventually([&] { return relay.sent_while_frozen() > 0; }));  // the command is out

        stream->abandon("no answer to the liveness probe within 6 s");
        asio::steady_timer bound(co_await asio::this_coro::executor, std::chrono::seconds(20));
        // (The two results come as one variant, the timer's last.)
        auto first = co_await (stream->next() || bound.async_wait(asio::use_awaitable));
        CO_ASSERT(!std::holds_alternative<std::monostate>(first));
        auto* error = std::get_if<StreamError>(&first);
        CO_ASSERT(error != nullptr);
        EXPECT_EQ(error->failure, ConnectionFailure::silent);
        EXPECT_NE(error->message.find(" lost: no answer to the liveness probe within 6 s"), std::string::npos)
            << error->message;
        CO_ASSERT(co_await eventually([&] { return waiting->has_value(); }));
        CO_ASSERT(!waiting->value());
        EXPECT_EQ(waiting->value().error().failure, ConnectionFailure::silent) << waiting->value().error().message;
    }());
}

TEST(AmqpConnection, AMessageGivenOutAgainIsFlaggedRedelivered) {
    testing::TestVhost vhost;
    run([&]() -> asio::awaitable<void> {
        {
            auto [c, admin, stream] = co_await consume_q(vhost, "h3-first");
            CO_ASSERT(co_await admin.basic_publish("", "q", "unacked"));
            auto item = co_await stream.next();
            CO_ASSERT(std::holds_alternative<Delivery>(item));
            EXPECT_FALSE(std::get<Delivery>(item).redelivered);
        }  // gone without its ack
        auto [c, admin, stream] = co_await consume_q(vhost, "h3-second");
        auto item = co_await stream.next();
        auto* delivery = std::get_if<Delivery>(&item);
        CO_ASSERT(delivery != nullptr);
        EXPECT_EQ(delivery->body, "unacked");
        EXPECT_TRUE(delivery->redelivered);
    }());
}

TEST(AmqpConnection, ChannelNumbersAreReusedAcrossThousandsOfCommands) {
    run([]() -> asio::awaitable<void> {
        auto c = co_await connect();
        auto q = unique_name("h3.leak");
        QueueDeclareOptions passive;
        passive.passive = true;
        // Well above the broker's channel_max (2047): every number must come back,
        // including those of channels the broker closed.
        for (int i = 0; i < 3000; ++i) {
            auto ch = co_await channel_of(c);
            if (i % 2 == 0) {
                CO_ASSERT(co_await ch.queue_declare(q, {}));
            } else {
                CO_ASSERT(!(co_await ch.queue_declare(q + ".absent", passive)));
            }
        }
        EXPECT_TRUE(c.is_connected());
        co_await delete_queue(c, q);
    }());
}

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(AmqpConnection, LongStreamKeepsMemoryFlat) {
    run([]() -> asio::awaitable<void> {
        auto c = co_await connect();
        auto publisher_connection = co_await connect();
        auto q = unique_name("h3.memory");
        auto admin = co_await channel_of(c);
        CO_ASSERT(co_await admin.queue_declare(q, {}));
        auto consumer_channel = co_await channel_of(c);
        CO_ASSERT(co_await consumer_channel.basic_qos(100, false));
        auto stream = co_await std::move(consumer_channel).basic_consume(q, "h3-memory");
        CO_ASSERT(stream);
        auto publisher = co_await channel_of(publisher_connection);
        const std::string body(1024, 'x');

        auto pump = [&](int count) -> asio::awaitable<void> {
            auto publish = [&]() -> asio::awaitable<void> {
                for (int i = 0; i < count; ++i) CO_ASSERT(co_await publisher.basic_publish("", q, body));
            };
            auto receive = [&]() -> asio::awaitable<void> {
                for (int i = 0; i < count; ++i) {
                    auto item = co_await stream->next();
                    auto* d = std::get_if<Delivery>(&item);
                    CO_ASSERT(d != nullptr);
                    d->ack();
                }
            };
            using namespace asio::experimental::awaitable_operators;
            co_await (publish() && receive());
        };
        co_await pump(5000);  // warm-up: buffers and pools reach their working size
        const auto before = resident_bytes();
        co_await pump(40000);  // 40 MB of bodies pass through
        const auto after = resident_bytes();
        EXPECT_LT(after, before + 8 * 1024 * 1024) << "before " << before << " after " << after;
        std::printf("resident before %zu kB, after 40000 deliveries %zu kB\n", before / 1024, after / 1024);
        co_await delete_queue(c, q);
    }());
}

TEST(AmqpConnection, ABodyOverTheLimitIsReadPastNotKept) {
    testing::TestVhost vhost;
    run([&]() -> asio::awaitable<void> {
        constexpr std::uint64_t kLimit = 64 * 1024;
        auto [c, admin, stream] = co_await consume_q(vhost, "h3-limit", 10, kLimit);
        // Several frames' worth (frame_max is 128 KiB), then a body of exactly the limit.
        const std::vector<std::string> bodies{std::string(1'000'000, 'x'), std::string(kLimit, 'y'), "after"};
        for (const auto& body : bodies) CO_ASSERT(co_await admin.basic_publish("", "q", body));
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            auto item = co_await stream.next();
            auto* d = std::get_if<Delivery>(&item);
            CO_ASSERT(d != nullptr);
            EXPECT_EQ(d->body_size, bodies[i].size());
            EXPECT_EQ(d->body, i == 0 ? std::string() : bodies[i]);
            d->ack();
        }
    }());
}

TEST(AmqpConnection, FieldTablesCarryLongStringsAndSigned64BitIntegers) {
    run([]() -> asio::awaitable<void> {
        auto c = co_await connect();
        auto q = unique_name("h3.table");
        QueueDeclareOptions options;
        options.arguments.entries = {{"x-message-ttl", std::int64_t{5000}},
                                     {"x-dead-letter-exchange", std::string()},
                                     {"x-dead-letter-routing-key", std::string("somewhere")}};
        auto ch = co_await channel_of(c);
        CO_ASSERT(co_await ch.queue_declare(q, options));
        // The same arguments again are equivalent; the broker compares values and types.
        CO_ASSERT(co_await ch.queue_declare(q, options));
        co_await delete_queue(c, q);
    }());
}

}  // namespace
}  // namespace brenvalta_common::amqp
