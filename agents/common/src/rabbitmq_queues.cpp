// Queues with a message time-to-live and a dead-letter queue, and the search
// for a queue of one's own within a family of names.

#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "rabbitmq_pool_state.hpp"
#include "rabbitmq_topology.hpp"

namespace brenvalta_common {

namespace asio = boost::asio;

namespace {

// The broker refuses a re-declaration whose arguments differ from the queue's.
bool arguments_differ(const BrenvaltaError& error) { return classify(error.reply) == Refusal::arguments_differ; }

// The lock of a queue nobody consumes is most often that of a connection on
// its way out (a monitor that has just quit drops its consumer a moment
// before its connection): asked again a few times before it counts as taken.
constexpr int kUnconsumedLockAsks = 4;
// With four further asks this adds up to about one second of waiting before the queue counts as
// taken.
constexpr auto kUnconsumedLockPause = std::chrono::milliseconds(250);

// Asks once, then up to four times more while the answer is still "locked"; success or any other
// error ends the loop at once. Both parameters are references, so the caller has to keep them
// alive until the await is over.
asio::awaitable<BResult<void>> lock_unconsumed_queue(RabbitMQPool& pool, const std::string& queue) {
    auto locked = co_await pool.lock_queue(queue);
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (int ask = 0; ask < kUnconsumedLockAsks && !locked && classify(locked.error().reply) == Refusal::locked;
         ++ask) {
        pause.expires_after(kUnconsumedLockPause);
        // as_tuple makes an error of the wait a returned value instead of an exception, and it is
        // ignored.
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
        locked = co_await pool.lock_queue(queue);
    }
    co_return locked;
}

}  // namespace

// Brings the queue, then its DLQ, to the wanted arguments: declare, and if the broker holds the
// name with different arguments, delete and declare again. Deleting discards the messages and
// bindings of the old queue, so callers must own the queue beforehand and bind it afterwards. The
// steps are not atomic: an error in the middle leaves the earlier ones done.
asio::awaitable<BResult<void>> RabbitMQPool::setup_queues_with_message_ttl(std::string queue_name,
                                                                          std::string dlq_name,
                                                                          std::uint64_t dlq_ttl_ms,
                                                                          std::uint64_t message_ttl_ms,
                                                                          std::uint64_t expires_ms) {
    auto self = shared_from_this();
    auto log = pool_log();

    auto channel = co_await get_healthy_channel();
    if (!channel) co_return types::unexpected(std::move(channel).error());
    const QueueType type = state_->config.queue_type;
    // The same options serve the first declaration and the re-creation, so what replaces the queue
    // is exactly what was refused.
    const auto queue_options = topology::declaration(topology::queue_arguments(dlq_name, message_ttl_ms, type, expires_ms), type);
    auto declared = co_await channel->queue_declare(queue_name, queue_options);
    if (declared) {
        log->info("Declared queue: {} (message TTL: {}ms)", queue_name, message_ttl_ms);
    } else if (arguments_differ(declared.error())) {
        log->warn("Queue {} exists with different arguments, deleting and recreating...", queue_name);
        // The refused declaration closed its channel, as AMQP prescribes, so the migration needs a
        // new one.
        auto migration = co_await create_channel_internal();
        if (!migration) {
            co_return types::unexpected(std::move(migration).error().nested_in("Failed to create migration channel"));
        }
        if (auto deleted = co_await migration->queue_delete(queue_name); !deleted) {
            co_return types::unexpected(
                std::move(deleted).error().context(
                    fmt::format("Failed to delete queue {} during migration", queue_name)));
        }
        log->info("Deleted queue: {}", queue_name);
        // Until this succeeds the queue does not exist; if it fails, the old queue is already gone
        // and the caller learns of it through the error.
        if (auto recreated = co_await migration->queue_declare(queue_name, queue_options); !recreated) {
            co_return types::unexpected(
                std::move(recreated).error().context(fmt::format("Failed to recreate queue {}", queue_name)));
        }
        log->info("Recreated queue: {} with message TTL: {}ms", queue_name, message_ttl_ms);
    } else {
        co_return types::unexpected(
            std::move(declared).error().context(fmt::format("Failed to declare queue {}", queue_name)));
    }

    // The DLQ has its own TTL but shares the queue type and expiry of the main queue.
    const auto dlq_options = topology::declaration(topology::dlq_arguments(dlq_ttl_ms, type, expires_ms), type);
    auto dlq_channel = co_await create_channel_internal();
    if (!dlq_channel) {
        co_return types::unexpected(std::move(dlq_channel).error().nested_in("Failed to create DLQ channel"));
    }
    auto dlq_declared = co_await dlq_channel->queue_declare(dlq_name, dlq_options);
    if (dlq_declared) {
        log->info("Declared DLQ: {} (TTL: {}ms)", dlq_name, dlq_ttl_ms);
        co_return BResult<void>{};
    }
    // Differing arguments are the one refusal that justifies deleting; any other error leaves the
    // DLQ untouched.
    if (!arguments_differ(dlq_declared.error())) {
        co_return types::unexpected(
            std::move(dlq_declared).error().context(fmt::format("Failed to declare DLQ {}", dlq_name)));
    }
    log->warn("DLQ {} exists with different arguments, deleting and recreating...", dlq_name);
    auto migration = co_await create_channel_internal();
    if (!migration) {
        co_return types::unexpected(
            std::move(migration).error().nested_in("Failed to create migration channel for DLQ"));
    }
    if (auto deleted = co_await migration->queue_delete(dlq_name); !deleted) {
        co_return types::unexpected(
            std::move(deleted).error().context(fmt::format("Failed to delete DLQ {} during migration", dlq_name)));
    }
    log->info("Deleted DLQ: {}", dlq_name);
    if (auto recreated = co_await migration->queue_declare(dlq_name, dlq_options); !recreated) {
        co_return types::unexpected(
            std::move(recreated).error().context(fmt::format("Failed to recreate DLQ {}", dlq_name)));
    }
    log->info("Recreated DLQ: {} with TTL: {}ms", dlq_name, dlq_ttl_ms);
    co_return BResult<void>{};
}

// Finds the first name in the family that nobody uses, locks it, sets up its queue and DLQ, binds
// it and returns the queue name. On success the lock stays held, until unlock_queue or the end of
// the connection, and so keeps other processes off the name.
asio::awaitable<BResult<std::string>> RabbitMQPool::setup_fanout_with_unique_queue_ttl(
    std::string exchange, std::string base_name, std::uint64_t dlq_ttl_ms, std::uint64_t message_ttl_ms,
    std::uint32_t max_attempts) {
    auto self = shared_from_this();
    auto log = pool_log();
    if (auto declared = co_await setup_fanout_exchange(exchange); !declared) {
        co_return types::unexpected(std::move(declared).error());
    }

    std::optional<std::uint32_t> suffix;
    std::uint32_t attempts = 0;
    for (;;) {
        // For exchange "ex" and base "mon" the queues tried are "ex.mon", "ex.mon-1", "ex.mon-2"
        // and so on, each with a DLQ such as "ex.mon-1.dlq".
        const std::string candidate = suffix ? fmt::format("{}-{}", base_name, *suffix) : base_name;
        const std::string queue_name = fmt::format("{}.{}", exchange, candidate);
        const std::string dlq_name = fmt::format("{}.dlq", queue_name);

        auto channel = co_await get_healthy_channel();
        if (!channel) co_return types::unexpected(std::move(channel).error());
        amqp::QueueDeclareOptions probe;
        // A passive declaration reports on the queue without creating it. If the queue is missing,
        // the broker's 404 closes this channel, so the steps below fetch their own.
        probe.passive = true;
        auto existing = co_await channel->queue_declare(queue_name, probe);

        // A missing queue is a usable candidate; any other error says nothing about whether the
        // name is free, so the search stops.
        if (!existing && classify(existing.error().reply) != Refusal::queue_missing) {
            co_return types::unexpected(
                std::move(existing).error().context(fmt::format("Failed to check queue '{}'", queue_name)));
        }
        bool taken = existing && existing->consumer_count > 0;
        if (taken) {
            log->debug("Queue '{}' has {} active consumers, trying next", queue_name, existing->consumer_count);
        } else if (auto locked = co_await lock_unconsumed_queue(*this, queue_name); !locked) {
            // A quorum queue takes a second exclusive consumer: the lock is
            // what keeps two monitors apart (one may be between two consumers).
            if (classify(locked.error().reply) != Refusal::locked) {
                // Trying the next name helps against a lock held elsewhere, not against a failed
                // connection or another refusal.
                co_return types::unexpected(std::move(locked).error());
            }
            log->info("Queue '{}' is locked by another consumer, trying next", queue_name);
            taken = true;
        }
        if (taken) {
            suffix = suffix ? *suffix + 1 : 1;
            ++attempts;
            // Counts the taken names. With max_attempts 3 the base name, -1 and -2 are tried
            // before the search gives up. With 0 the base name is still tried once, as with 1.
            if (attempts >= max_attempts) {
                co_return types::unexpected(BrenvaltaError{fmt::format(
                    "Could not find available queue after {} attempts (base: {})", max_attempts, base_name)});
            }
            continue;
        }

        if (existing) {
            log->info("Found available queue '{}' (exists, {} consumers) - ensuring queue/DLQ config is current",
                      queue_name, existing->consumer_count);
        }
        // Suffixed queues are fallbacks and get the expiry; the base name passes 0.
        const std::uint64_t expires_ms = suffix ? kFallbackQueueExpiryMs : 0;
        // Runs for an existing queue too, because its arguments may differ from today's. It may
        // delete that queue, so the lock has to be held by now.
        if (auto set_up =
                co_await setup_queues_with_message_ttl(queue_name, dlq_name, dlq_ttl_ms, message_ttl_ms, expires_ms);
            !set_up) {
            co_return types::unexpected(std::move(set_up).error());
        }
        // Comes after the setup, since a queue that was deleted and recreated has lost its
        // bindings.
        if (auto bound = co_await bind_queue_to_exchange(queue_name, exchange); !bound) {
            co_return types::unexpected(std::move(bound).error());
        }
        if (!existing) {
            log->info("Created new queue '{}' for consumer '{}' (message TTL: {}ms)", queue_name, candidate,
                      message_ttl_ms);
        }
        co_return queue_name;
    }
}

}  // namespace brenvalta_common

namespace brenvalta_common {

namespace {

// Processes notice each other through these names, so all of them must build the names alike.
std::string mark_name(const std::string& queue, QueueMark mark) {
    return queue + (mark == QueueMark::lock ? ".lock" : ".unlocked");
}

}  // namespace

// The lock is an exclusive queue beside the real one: the broker refuses it to other connections
// and removes it when the owning connection ends. Repeating the call on the same connection
// succeeds, so it does not keep two tasks of one pool apart. reconnect_if_needed does not take it
// again, so after a lost connection the caller has to.
asio::awaitable<BResult<void>> RabbitMQPool::lock_queue(std::string queue, QueueMark mark) {
    auto self = shared_from_this();
    auto channel = co_await get_healthy_channel();
    if (!channel) co_return types::unexpected(std::move(channel).error());
    amqp::QueueDeclareOptions exclusive;
    // Exclusivity belongs to the connection, not to the channel, so the lock survives the channel
    // that goes away on return.
    exclusive.exclusive = true;
    exclusive.auto_delete = true;
    auto declared = co_await channel->queue_declare(mark_name(queue, mark), std::move(exclusive));
    if (!declared) {
        co_return types::unexpected(std::move(declared).error().context(fmt::format("Failed to lock queue {}", queue)));
    }
    co_return BResult<void>{};
}

asio::awaitable<BResult<void>> RabbitMQPool::unlock_queue(std::string queue, QueueMark mark) {
    auto self = shared_from_this();
    auto channel = co_await get_healthy_channel();
    if (!channel) co_return types::unexpected(std::move(channel).error());
    // RabbitMQ also reports success when the queue to delete does not exist, so unlocking twice is
    // no error. A mark held by another connection is refused.
    auto deleted = co_await channel->queue_delete(mark_name(queue, mark));
    if (!deleted) {
        co_return types::unexpected(std::move(deleted).error().context(fmt::format("Failed to unlock queue {}", queue)));
    }
    co_return BResult<void>{};
}

// True if another connection holds the mark. False covers two cases, a mark of this connection's
// own and no mark at all, so it does not prove that this pool holds the lock.
asio::awaitable<BResult<bool>> RabbitMQPool::marked_elsewhere(std::string queue, QueueMark mark) {
    auto self = shared_from_this();
    auto channel = co_await get_healthy_channel();
    if (!channel) co_return types::unexpected(std::move(channel).error());
    amqp::QueueDeclareOptions passive;
    // Passive, so that the question does not itself create the mark.
    passive.passive = true;
    auto found = co_await channel->queue_declare(mark_name(queue, mark), std::move(passive));
    if (found) co_return false;  // this connection's own
    switch (classify(found.error().reply)) {
        case Refusal::locked:
            co_return true;
        case Refusal::queue_missing:
            co_return false;
        default:
            co_return types::unexpected(std::move(found).error().context(fmt::format("Failed to check queue '{}'", queue)));
    }
}

asio::awaitable<BResult<std::uint32_t>> RabbitMQPool::consumer_count(std::string queue) {
    auto self = shared_from_this();
    auto channel = co_await get_healthy_channel();
    if (!channel) co_return types::unexpected(std::move(channel).error());
    amqp::QueueDeclareOptions passive;
    passive.passive = true;
    auto found = co_await channel->queue_declare(queue, std::move(passive));
    if (found) co_return found->consumer_count;
    // A missing queue counts as one without consumers, so 0 does not show that the queue exists.
    if (classify(found.error().reply) == Refusal::queue_missing) co_return 0u;
    co_return types::unexpected(std::move(found).error().context(fmt::format("Failed to check queue '{}'", queue)));
}

}  // namespace brenvalta_common
