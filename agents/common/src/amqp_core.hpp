#pragma once
// The internals of the AMQP client. A ConnectionCore owns one rabbitmq-c
// connection state and the driver thread that alone calls into it. Objects the
// driver keeps (ChannelShared, ConsumerShared) never own the ConnectionCore, so
// the last owner always lets go of it on a thread other than its driver.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <amqp.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "amqp_bytes.hpp"
#include "brenvalta_common/amqp.hpp"
#include "connection_machine.hpp"
#include "pending_completions.hpp"
#include "runtime/inbox.hpp"
#include "unique_task.hpp"

namespace brenvalta_common::amqp::detail {

using brenvalta_common::detail::UniqueTask;

// The deliveries of one consumer. The driver gathers what one read of the
// connection brought and sends it to the stream as one batch.
class ConsumerShared {
public:
    ConsumerShared(boost::asio::any_io_executor ex, std::string tag)
        : tag(std::move(tag)), executor(ex), batches(ex, runtime::kUnbounded) {}

    const std::string tag;
    const boost::asio::any_io_executor executor;
    runtime::Inbox<DeliveryBatch> batches;
    std::atomic<std::uint64_t> probe_answers{0};

    // ---- driver thread only ----
    void push(Delivery delivery);
    // Ends the stream, after an error item when `error` is set, and sends what
    // is gathered. Idempotent.
    void finish(std::optional<BrenvaltaError> error);
    // Sends what was gathered since the last flush.
    void flush();

private:
    DeliveryBatch pending_;
    bool ended_ = false;
};

// A channel as the driver sees it; `open` is read from any thread.
struct ChannelShared {
    explicit ChannelShared(std::uint16_t n) : number(n) {}
    const std::uint16_t number;
    std::atomic<bool> open{true};
    // Driver thread only:
    BrenvaltaError close_reason;
    std::shared_ptr<ConsumerShared> consumer;
    std::uint32_t unsettled = 0;  // deliveries handed out and not yet acked or nacked

    // Acks and nacks queued without waking the driver, and how many wake it
    // (half the prefetch count, so the broker never runs dry waiting for them).
    std::atomic<std::uint32_t> deferred{0};
    std::atomic<std::uint32_t> wake_at{1};
};

class ConnectionCore {
public:
    ConnectionCore();
    ~ConnectionCore();
    ConnectionCore(const ConnectionCore&) = delete;
    ConnectionCore& operator=(const ConnectionCore&) = delete;

    std::atomic<bool> connected{false};
    // What ended the connection, once it is not connected any more.
    std::atomic<ConnectionFailure> ended_by{ConnectionFailure::none};

    // Runs `fn` (returning T) on the driver thread and resumes the awaiting
    // coroutine on its own executor with the result; a coroutine whose
    // executor's context is gone by then is not resumed.
    template <class T, class Fn>
    auto call(Fn fn) {
        return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(T)>(
            [this, fn = std::move(fn)](auto handler) mutable {
                auto ex = boost::asio::get_associated_executor(handler);
                auto resume = Completion<decltype(handler)>::make(ex, std::move(handler));
                submit(UniqueTask([fn = std::move(fn), resume = std::move(resume)]() mutable { resume->post(fn()); }));
            },
            boost::asio::use_awaitable);
    }

    // `wake` false: the task waits for the driver's next turn, which comes with
    // the next frame read or within kDeferredDelayMs while deliveries await
    // their acknowledgement.
    void submit(UniqueTask task, bool wake = true);

    // Any thread: ends the connection as given up by this side
    // (ConnectionFailure::silent), at once even while a command waits on the
    // driver thread for an answer a frozen broker never sends (up to
    // rpc_timeout_secs): the socket is shut down under it, and the connection
    // ends with this reason rather than the socket's.
    void interrupt(std::string reason);

    // ---- driver thread only ----
    BResult<void> connect(const std::string& uri, std::uint16_t heartbeat_secs, std::uint64_t max_body_bytes,
                          std::uint16_t rpc_timeout_secs);
    BResult<std::shared_ptr<ChannelShared>> open_channel();
    void close_channel(const std::shared_ptr<ChannelShared>& channel);
    // Why commands on this channel cannot run, or nothing when they can.
    std::optional<BrenvaltaError> unusable(const ChannelShared& channel) const;
    // The error of a failed RPC; answers a broker close and marks what it closed.
    BrenvaltaError rpc_failure(std::uint16_t channel, const amqp_rpc_reply_t& reply);
    // A failed non-RPC call (publish, ack): the connection is gone.
    BrenvaltaError status_failure(int status);
    void register_consumer(std::uint16_t channel, std::shared_ptr<ConsumerShared> consumer);
    // Sends channel.flow (active) on the channel; its flow-ok counts as an answer.
    void probe(const ChannelShared& channel);
    amqp_connection_state_t state() const { return state_; }

    // Set by connect, read-only once it succeeded.
    NodeAddress node;
    ServerInfo server;

private:
    void run();
    void pump_incoming();
    // Carries out what the machine decided, and forgets it.
    void perform(FrameActions& actions);
    void send_reply(const action::Reply& reply);
    void channel_closed_by_broker(std::uint16_t channel, BrenvaltaError reason);
    void mark_dead(BrenvaltaError reason);
    // Driver thread, before the state and its socket go.
    void forget_socket();
    // The errors of a connection that ended, or of a broker that stopped answering.
    BrenvaltaError lost(std::string reason, std::optional<BrokerReply> reply = std::nullopt) const;
    BrenvaltaError no_answer(std::int64_t seconds) const;
    std::string library_reason(int status) const;
    int poll_timeout_ms() const;

    amqp_connection_state_t state_ = nullptr;
    bool tls_ = false;
    std::uint16_t rpc_timeout_secs_ = kDefaultRpcTimeoutSecs;
    // OpenSSL's verdict on the broker's certificate in the last TLS handshake.
    long tls_verify_error_ = 0;
    bool stopping_ = false;  // driver: the owner is gone, skip per-channel clean-up
    BrenvaltaError dead_reason_{"connection is not open", std::nullopt};
    // The open channels, where their deliveries and closes go.
    std::map<std::uint16_t, std::shared_ptr<ChannelShared>> channels_;
    ConnectionMachine machine_;
    FrameActions actions_;  // kept for its capacity: one read brings many frames

    // The connection's socket while connected, for interrupt(): -1 before
    // and after, as the number of a closed descriptor is soon another's.
    std::mutex socket_mutex_;
    int socket_fd_ = -1;
    std::optional<std::string> interrupted_;  // interrupt()'s reason, once asked

    std::mutex mutex_;
    std::deque<UniqueTask> tasks_;
    bool stop_ = false;
    int wake_fd_ = -1;
    std::thread thread_;
};

// The user side of a channel: owns the connection while the channel lives and
// closes the channel (releasing its number) when dropped.
class ChannelCore {
public:
    ChannelCore(std::shared_ptr<ConnectionCore> connection, std::shared_ptr<ChannelShared> shared)
        : connection(std::move(connection)), shared(std::move(shared)) {}
    ~ChannelCore();

    // Runs fn(state, number) on the driver when the channel is usable.
    template <class T, class Fn>
    boost::asio::awaitable<BResult<T>> command(Fn fn) {
        auto conn = connection;  // keep the connection alive across the wait
        co_return co_await conn->call<BResult<T>>([c = conn.get(), sh = shared, fn = std::move(fn)]() mutable -> BResult<T> {
            if (auto why = c->unusable(*sh)) return types::unexpected(*why);
            return fn(c, sh->number);
        });
    }

    const std::shared_ptr<ConnectionCore> connection;
    const std::shared_ptr<ChannelShared> shared;
};

// The stream side of a consumer; deliveries keep it (and so the channel) alive.
class ConsumerCore : public std::enable_shared_from_this<ConsumerCore> {
public:
    ConsumerCore(std::shared_ptr<ChannelCore> channel, std::shared_ptr<ConsumerShared> shared)
        : channel(std::move(channel)), shared(std::move(shared)) {}

    boost::asio::awaitable<DeliveryBatch> next_batch();
    boost::asio::awaitable<DeliveryItem> next();
    // Hands a command on a delivery of this consumer to the driver.
    void settle(std::uint64_t tag, bool ack, bool requeue, AckFailure on_failure);

    const std::shared_ptr<ChannelCore> channel;
    const std::shared_ptr<ConsumerShared> shared;

private:
    DeliveryBatch take_buffered();
    DeliveryBatch buffered_;  // what next() has not handed out yet
    std::size_t taken_ = 0;
    bool ended_ = false;
};

// Connection::check_uri.
BResult<void> check_uri(std::string_view uri);

}  // namespace brenvalta_common::amqp::detail
