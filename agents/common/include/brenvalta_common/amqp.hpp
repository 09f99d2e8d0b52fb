#pragma once
// An asynchronous AMQP 0-9-1 client over rabbitmq-c. Each connection is owned
// by one driver thread, the only code that calls into rabbitmq-c for it; the
// operations here queue requests to that thread and resume the awaiting
// coroutine on its executor with the result.
//
// Error texts of failed broker commands carry the broker's reply code, name and
// text, e.g. "404 NOT_FOUND - no exchange 'x' in vhost '/'"; the reply code and
// the refused method come as values beside the text.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brenvalta_common/error.hpp"

namespace brenvalta_common::amqp {

// Heartbeat interval asked of the broker, in seconds (the broker's wins when
// lower); a broker silent for twice the interval ends the connection. 0: none.
inline constexpr std::uint16_t kDefaultHeartbeatSecs = 15;
// How long a command waits for the broker's reply before the connection is
// given up, in seconds.
inline constexpr std::uint16_t kDefaultRpcTimeoutSecs = 30;

// What the broker said of itself at connection start (connection.start's
// server properties), made safe for the log and bounded.
struct ServerInfo {
    std::string product;
    std::string version;
};

// An AMQP field-table value: long string (S) or signed 64-bit integer (l).
using FieldValue = std::variant<std::string, std::int64_t>;
struct FieldTable {
    std::vector<std::pair<std::string, FieldValue>> entries;
};

struct QueueDeclareOptions {
    bool passive = false;
    bool durable = false;
    bool exclusive = false;
    bool auto_delete = false;
    FieldTable arguments;
};

struct QueueDeclareOk {
    std::string queue;
    std::uint32_t message_count = 0;
    std::uint32_t consumer_count = 0;
};

namespace detail {
class ConnectionCore;
class ChannelCore;
class ConsumerCore;
}  // namespace detail

class Channel;
class DeliveryStream;

// Told why an acknowledgement could not be sent; runs on the stream's executor.
using AckFailure = std::function<void(const BrenvaltaError&)>;

// One received message. ack and nack hand the command to the connection's
// thread and return at once: nothing waits for it to be sent. The thread sends
// it with its next read of the connection, at once when half the prefetch
// count is waiting, and within 20 ms in any case.
class Delivery {
public:
    std::uint64_t delivery_tag = 0;
    std::string body;            // empty when body_size is over the connection's limit
    std::uint64_t body_size = 0;  // as the broker announced it
    std::string exchange;
    std::string routing_key;
    bool redelivered = false;  // the broker gave it out before (its ack may have been lost)

    // basic.ack (multiple false). `on_failure` learns of an ack that could not
    // be sent: its channel or connection was gone by then, and the broker
    // gives the message to a consumer again.
    void ack(AckFailure on_failure = {});
    // basic.nack (multiple false); a nack that cannot be sent leaves the
    // message with the broker, like a nack with requeue.
    void nack(bool requeue);

private:
    friend class detail::ConsumerCore;
    std::shared_ptr<detail::ConsumerCore> consumer_;
};

using StreamError = BrenvaltaError;
struct StreamEnd {};
using DeliveryItem = std::variant<Delivery, StreamError, StreamEnd>;
// The items that arrived in one read of the connection, in order.
using DeliveryBatch = std::vector<DeliveryItem>;

// Deliveries of one basic.consume. A broker channel.close or connection.close
// yields a StreamError with the broker's text, then the end; a basic.cancel from
// the broker (queue deleted) yields the end. Dropping the stream stops deliveries
// to this process (the channel is closed, unacknowledged messages go back to the
// queue) and releases the channel number.
class DeliveryStream {
public:
    DeliveryStream(DeliveryStream&&) noexcept;
    DeliveryStream& operator=(DeliveryStream&&) noexcept;
    ~DeliveryStream();

    // The next delivery, an error, or the end (after which it yields StreamEnd again).
    boost::asio::awaitable<DeliveryItem> next();
    // Every item that is ready, at least one (none after a wake-up); after the
    // end, {StreamEnd}. Deliveries of a batch abandoned by a cancelled wait are
    // never acknowledged, so the broker gives them out again once the stream is
    // dropped.
    boost::asio::awaitable<DeliveryBatch> next_batch();
    // Ends a wait of next_batch() with an empty batch, or the next wait if none
    // is under way. Callable from any thread, also once the stream is gone.
    std::function<void()> waker() const;

    // A round trip on the consuming channel (channel.flow, active): the broker
    // answers it at once when it is alive. Returns at once; probe_answers()
    // counts the answers.
    void probe();
    std::uint64_t probe_answers() const;
    // Ends the connection from this side, as lost (ConnectionFailure::silent)
    // for `reason`: the stream yields that error and its end. At once, even
    // while a command on the connection waits for an answer that a frozen
    // broker never sends: that command fails with the same error.
    void abandon(std::string reason);

private:
    friend class Channel;
    explicit DeliveryStream(std::shared_ptr<detail::ConsumerCore> core);
    std::shared_ptr<detail::ConsumerCore> core_;
};

// A channel; closed (channel.close) and its number released when dropped.
// A command the broker refuses closes the channel (the broker's channel.close is
// answered); the command and every later one fail with the broker's text.
class Channel {
public:
    Channel(Channel&&) noexcept;
    Channel& operator=(Channel&&) noexcept;
    ~Channel();

    // False once the broker closed the channel or the connection is gone.
    bool is_open() const;
    std::uint16_t number() const;

    boost::asio::awaitable<BResult<void>> exchange_declare(std::string name, std::string type, bool durable,
                                                           bool auto_delete = false, bool internal = false,
                                                           bool passive = false);
    boost::asio::awaitable<BResult<void>> exchange_delete(std::string name);
    boost::asio::awaitable<BResult<QueueDeclareOk>> queue_declare(std::string name, QueueDeclareOptions options);
    boost::asio::awaitable<BResult<std::uint32_t>> queue_delete(std::string name, bool if_unused = false,
                                                                bool if_empty = false);
    boost::asio::awaitable<BResult<void>> queue_bind(std::string queue, std::string exchange,
                                                     std::string routing_key, FieldTable arguments = {});
    boost::asio::awaitable<BResult<void>> basic_qos(std::uint16_t prefetch_count, bool global);
    // basic.consume (no-local and no-ack false, no arguments) on this channel;
    // the stream takes the channel over: std::move(channel).basic_consume(...).
    // An exclusive consumer is refused (403) while the queue has another
    // consumer, and keeps every other consumer off the queue while it lives.
    boost::asio::awaitable<BResult<DeliveryStream>> basic_consume(std::string queue, std::string consumer_tag,
                                                                 bool exclusive = false) &&;
    // Fire-and-forget publish of a persistent message (delivery mode 2, no
    // confirms); completes once handed to the connection.
    boost::asio::awaitable<BResult<void>> basic_publish(std::string exchange, std::string routing_key,
                                                        std::string body);

private:
    friend class Connection;
    explicit Channel(std::shared_ptr<detail::ChannelCore> core);
    std::shared_ptr<detail::ChannelCore> core_;
};

class Connection {
public:
    // amqp:// or amqps:// URI: user, password, host, port, vhost (%2f for "/").
    // PLAIN login, consumer-cancel notification announced. amqps verifies the
    // broker against OpenSSL's default trust store (SSL_CERT_FILE and
    // SSL_CERT_DIR, else the system's) and the URI's host: a name against the
    // certificate's names, an IP address against its IP addresses. A failed
    // connect names the host, the port and the system's, OpenSSL's or the
    // broker's reason; "login failed: " is only for what the broker refused at
    // login. A message body larger than `max_body_bytes` (0: no limit) is read
    // past, not kept: its delivery comes with an empty body and the size the
    // broker announced. Every command waits `rpc_timeout_secs` for its reply.
    static boost::asio::awaitable<BResult<Connection>> open(std::string uri,
                                                            std::uint16_t heartbeat_secs = kDefaultHeartbeatSecs,
                                                            std::uint64_t max_body_bytes = 0,
                                                            std::uint16_t rpc_timeout_secs = kDefaultRpcTimeoutSecs);

    // Whether `uri` is an AMQP URI that open() can connect to as written
    // ("invalid AMQP URI" otherwise; the text never repeats the URI).
    static BResult<void> check_uri(std::string_view uri);

    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    bool is_connected() const;
    // The node this connection went to.
    const NodeAddress& node() const;
    // What ended the connection once is_connected() is false (none while connected).
    ConnectionFailure ended_by() const;
    const ServerInfo& server() const;
    boost::asio::awaitable<BResult<Channel>> open_channel();

private:
    explicit Connection(std::shared_ptr<detail::ConnectionCore> core);
    std::shared_ptr<detail::ConnectionCore> core_;
};

}  // namespace brenvalta_common::amqp
