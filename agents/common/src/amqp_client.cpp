// The user-facing AMQP types: each operation hands its work to the driver
// thread of the connection and resumes with the result.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>

#include "amqp_core.hpp"

namespace brenvalta_common::amqp {

namespace asio = boost::asio;
using detail::ChannelCore;
using detail::ChannelShared;
using detail::Completion;
using detail::ConnectionCore;
using detail::ConsumerCore;
using detail::ConsumerShared;
using detail::UniqueTask;

namespace {

// With no prefetch limit, acks wake the driver in groups of this many.
constexpr std::uint32_t kUnlimitedWakeAt = 16;

// A field table in rabbitmq-c form; points into `source`, which must outlive it.
class EncodedTable {
public:
    explicit EncodedTable(const FieldTable& source) {
        entries_.reserve(source.entries.size());
        for (const auto& [key, value] : source.entries) {
            amqp_table_entry_t entry;
            entry.key = detail::bytes_of(key);
            if (const auto* text = std::get_if<std::string>(&value)) {
                entry.value.kind = AMQP_FIELD_KIND_UTF8;
                entry.value.value.bytes = detail::bytes_of(*text);
            } else {
                entry.value.kind = AMQP_FIELD_KIND_I64;
                entry.value.value.i64 = std::get<std::int64_t>(value);
            }
            entries_.push_back(entry);
        }
    }
    amqp_table_t table() { return amqp_table_t{static_cast<int>(entries_.size()), entries_.data()}; }

private:
    std::vector<amqp_table_entry_t> entries_;
};

template <class T>
BResult<T> failed(ConnectionCore* c, std::uint16_t number) {
    return types::unexpected(c->rpc_failure(number, amqp_get_rpc_reply(c->state())));
}

BResult<void> rpc_done(ConnectionCore* c, std::uint16_t number) {
    amqp_rpc_reply_t reply = amqp_get_rpc_reply(c->state());
    if (reply.reply_type != AMQP_RESPONSE_NORMAL) return types::unexpected(c->rpc_failure(number, reply));
    amqp_maybe_release_buffers_on_channel(c->state(), number);
    return {};
}

}  // namespace

// ------------------------------------------------------------------ internals of the user side

namespace detail {

ChannelCore::~ChannelCore() {
    connection->submit(UniqueTask([c = connection.get(), sh = shared] { c->close_channel(sh); }));
}

void ConsumerShared::push(Delivery delivery) {
    if (!ended_) pending_.emplace_back(std::move(delivery));
}

void ConsumerShared::finish(std::optional<BrenvaltaError> error) {
    if (ended_) return;
    if (error) pending_.emplace_back(std::move(*error));
    pending_.emplace_back(StreamEnd{});
    ended_ = true;
    flush();
}

void ConsumerShared::flush() {
    if (!pending_.empty()) batches.try_send(std::exchange(pending_, {}));
}

DeliveryBatch ConsumerCore::take_buffered() {
    DeliveryBatch rest(std::make_move_iterator(buffered_.begin() + static_cast<std::ptrdiff_t>(taken_)),
                       std::make_move_iterator(buffered_.end()));
    buffered_.clear();
    taken_ = 0;
    return rest;
}

asio::awaitable<DeliveryBatch> ConsumerCore::next_batch() {
    auto self = shared_from_this();
    if (taken_ < buffered_.size()) co_return take_buffered();
    if (ended_) co_return DeliveryBatch{StreamEnd{}};
    // The inbox is never closed: the driver ends every stream with StreamEnd.
    auto batch = co_await shared->batches.receive();
    if (!batch) co_return DeliveryBatch{StreamEnd{}};
    for (auto& item : *batch) {
        if (auto* delivery = std::get_if<Delivery>(&item)) {
            delivery->consumer_ = self;
        } else if (std::holds_alternative<StreamEnd>(item)) {
            ended_ = true;
        }
    }
    co_return std::move(*batch);
}

asio::awaitable<DeliveryItem> ConsumerCore::next() {
    while (taken_ == buffered_.size()) {  // a wake-up brings an empty batch
        buffered_ = co_await next_batch();
        taken_ = 0;
    }
    co_return std::move(buffered_[taken_++]);
}

void ConsumerCore::settle(std::uint64_t tag, bool ack, bool requeue, AckFailure on_failure) {
    // The task holds neither the connection nor the channel's user side: the
    // driver runs every queued task before it stops, and must never be left
    // holding the last owner of its own connection.
    auto* connection = channel->connection.get();
    auto& sh = *channel->shared;
    const bool wake = sh.deferred.fetch_add(1) + 1 >= sh.wake_at.load();
    auto report = on_failure ? Completion<AckFailure>::make(shared->executor, std::move(on_failure)) : nullptr;
    connection->submit(UniqueTask([c = connection, sh = channel->shared, tag, ack, requeue,
                                   report = std::move(report)]() mutable {
        sh->deferred.fetch_sub(1);
        if (sh->unsettled > 0) --sh->unsettled;
        std::optional<BrenvaltaError> failure = c->unusable(*sh);
        if (!failure) {
            const int status = ack ? amqp_basic_ack(c->state(), sh->number, tag, 0)
                                   : amqp_basic_nack(c->state(), sh->number, tag, 0, requeue ? 1 : 0);
            if (status != AMQP_STATUS_OK) failure = c->status_failure(status);
        }
        if (!report) return;
        if (failure) {
            report->post(std::move(*failure));
        } else {
            report->drop();
        }
    }),
                       wake);
}

}  // namespace detail

// ------------------------------------------------------------------ Delivery

void Delivery::ack(AckFailure on_failure) { consumer_->settle(delivery_tag, true, false, std::move(on_failure)); }

void Delivery::nack(bool requeue) { consumer_->settle(delivery_tag, false, requeue, {}); }

// ------------------------------------------------------------------ DeliveryStream

DeliveryStream::DeliveryStream(std::shared_ptr<ConsumerCore> core) : core_(std::move(core)) {}
DeliveryStream::DeliveryStream(DeliveryStream&&) noexcept = default;
DeliveryStream& DeliveryStream::operator=(DeliveryStream&&) noexcept = default;
DeliveryStream::~DeliveryStream() = default;

asio::awaitable<DeliveryItem> DeliveryStream::next() {
    auto core = core_;
    co_return co_await core->next();
}

asio::awaitable<DeliveryBatch> DeliveryStream::next_batch() {
    auto core = core_;
    co_return co_await core->next_batch();
}

std::function<void()> DeliveryStream::waker() const {
    return [shared = core_->shared] { shared->batches.try_send(DeliveryBatch{}); };
}

void DeliveryStream::probe() {
    auto& channel = *core_->channel;
    channel.connection->submit(UniqueTask([c = channel.connection.get(), sh = channel.shared] { c->probe(*sh); }));
}

std::uint64_t DeliveryStream::probe_answers() const { return core_->shared->probe_answers.load(); }

void DeliveryStream::abandon(std::string reason) { core_->channel->connection->interrupt(std::move(reason)); }

// ------------------------------------------------------------------ Channel

Channel::Channel(std::shared_ptr<ChannelCore> core) : core_(std::move(core)) {}
Channel::Channel(Channel&&) noexcept = default;
Channel& Channel::operator=(Channel&&) noexcept = default;
Channel::~Channel() = default;

bool Channel::is_open() const { return core_ && core_->shared->open && core_->connection->connected; }
std::uint16_t Channel::number() const { return core_->shared->number; }

asio::awaitable<BResult<void>> Channel::exchange_declare(std::string name, std::string type, bool durable,
                                                         bool auto_delete, bool internal, bool passive) {
    auto core = core_;
    co_return co_await core->command<void>([=](ConnectionCore* c, std::uint16_t number) {
        amqp_exchange_declare(c->state(), number, detail::bytes_of(name), detail::bytes_of(type), passive, durable,
                              auto_delete, internal, amqp_empty_table);
        return rpc_done(c, number);
    });
}

asio::awaitable<BResult<void>> Channel::exchange_delete(std::string name) {
    auto core = core_;
    co_return co_await core->command<void>([=](ConnectionCore* c, std::uint16_t number) {
        amqp_exchange_delete(c->state(), number, detail::bytes_of(name), 0);
        return rpc_done(c, number);
    });
}

asio::awaitable<BResult<QueueDeclareOk>> Channel::queue_declare(std::string name, QueueDeclareOptions options) {
    auto core = core_;
    co_return co_await core->command<QueueDeclareOk>([name = std::move(name), options = std::move(options)](ConnectionCore* c,
                                                               std::uint16_t number) -> BResult<QueueDeclareOk> {
            EncodedTable arguments(options.arguments);
            auto* ok = amqp_queue_declare(c->state(), number, detail::bytes_of(name), options.passive,
                                          options.durable, options.exclusive, options.auto_delete, arguments.table());
            if (!ok) return failed<QueueDeclareOk>(c, number);
            QueueDeclareOk result{detail::string_of(ok->queue), ok->message_count, ok->consumer_count};
            amqp_maybe_release_buffers_on_channel(c->state(), number);
            return result;
        });
}

asio::awaitable<BResult<std::uint32_t>> Channel::queue_delete(std::string name, bool if_unused, bool if_empty) {
    auto core = core_;
    co_return co_await core->command<std::uint32_t>([=](ConnectionCore* c, std::uint16_t number) -> BResult<std::uint32_t> {
            auto* ok = amqp_queue_delete(c->state(), number, detail::bytes_of(name), if_unused, if_empty);
            if (!ok) return failed<std::uint32_t>(c, number);
            std::uint32_t count = ok->message_count;
            amqp_maybe_release_buffers_on_channel(c->state(), number);
            return count;
        });
}

asio::awaitable<BResult<void>> Channel::queue_bind(std::string queue, std::string exchange,
                                                   std::string routing_key, FieldTable arguments) {
    auto core = core_;
    co_return co_await core->command<void>([=](ConnectionCore* c, std::uint16_t number) {
        EncodedTable table(arguments);
        amqp_queue_bind(c->state(), number, detail::bytes_of(queue), detail::bytes_of(exchange),
                        detail::bytes_of(routing_key), table.table());
        return rpc_done(c, number);
    });
}

asio::awaitable<BResult<void>> Channel::basic_qos(std::uint16_t prefetch_count, bool global) {
    auto core = core_;
    co_return co_await core->command<void>([=, sh = core->shared](ConnectionCore* c, std::uint16_t number) {
        amqp_basic_qos(c->state(), number, 0, prefetch_count, global);
        auto done = rpc_done(c, number);
        if (done) sh->wake_at = prefetch_count == 0 ? kUnlimitedWakeAt : std::max(1, prefetch_count / 2);
        return done;
    });
}

asio::awaitable<BResult<DeliveryStream>> Channel::basic_consume(std::string queue, std::string consumer_tag,
                                                               bool exclusive) && {
    auto core = std::move(core_);
    auto consumer = std::make_shared<ConsumerShared>(co_await asio::this_coro::executor, consumer_tag);
    auto started = co_await core->command<void>([=](ConnectionCore* c, std::uint16_t number) -> BResult<void> {
        auto* ok = amqp_basic_consume(c->state(), number, detail::bytes_of(queue), detail::bytes_of(consumer_tag), 0,
                                      0, exclusive ? 1 : 0, amqp_empty_table);
        if (!ok) return failed<void>(c, number);
        amqp_maybe_release_buffers_on_channel(c->state(), number);
        c->register_consumer(number, consumer);
        return {};
    });
    if (!started) co_return types::unexpected(std::move(started).error());
    co_return DeliveryStream(std::make_shared<ConsumerCore>(std::move(core), std::move(consumer)));
}

asio::awaitable<BResult<void>> Channel::basic_publish(std::string exchange, std::string routing_key,
                                                      std::string body) {
    auto core = core_;
    co_return co_await core->command<void>([=](ConnectionCore* c, std::uint16_t number) -> BResult<void> {
        amqp_basic_properties_t properties{};
        properties._flags = AMQP_BASIC_DELIVERY_MODE_FLAG;
        properties.delivery_mode = 2;
        int status = amqp_basic_publish(c->state(), number, detail::bytes_of(exchange), detail::bytes_of(routing_key),
                                        0, 0, &properties, detail::bytes_of(body));
        if (status != AMQP_STATUS_OK) return types::unexpected(c->status_failure(status));
        return {};
    });
}

// ------------------------------------------------------------------ Connection

Connection::Connection(std::shared_ptr<ConnectionCore> core) : core_(std::move(core)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

asio::awaitable<BResult<Connection>> Connection::open(std::string uri, std::uint16_t heartbeat_secs,
                                                        std::uint64_t max_body_bytes, std::uint16_t rpc_timeout_secs) {
    auto core = std::make_shared<ConnectionCore>();
    auto connected = co_await core->call<BResult<void>>(
        [c = core.get(), uri = std::move(uri), heartbeat_secs, max_body_bytes, rpc_timeout_secs] {
            return c->connect(uri, heartbeat_secs, max_body_bytes, rpc_timeout_secs);
        });
    if (!connected) co_return types::unexpected(std::move(connected).error());
    co_return Connection(std::move(core));
}

BResult<void> Connection::check_uri(std::string_view uri) { return detail::check_uri(uri); }

bool Connection::is_connected() const { return core_ && core_->connected; }
const NodeAddress& Connection::node() const { return core_->node; }
ConnectionFailure Connection::ended_by() const { return core_ ? core_->ended_by.load() : ConnectionFailure::none; }
const ServerInfo& Connection::server() const { return core_->server; }

asio::awaitable<BResult<Channel>> Connection::open_channel() {
    auto core = core_;
    auto opened = co_await core->call<BResult<std::shared_ptr<ChannelShared>>>([c = core.get()] {
        return c->open_channel();
    });
    if (!opened) co_return types::unexpected(std::move(opened).error());
    co_return Channel(std::make_shared<ChannelCore>(core, std::move(*opened)));
}

}  // namespace brenvalta_common::amqp
