#pragma once
// The pool's state, shared by the files that implement RabbitMQPool.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "async_rw_lock.hpp"
#include "runtime/log.hpp"
#include "brenvalta_common/rabbitmq.hpp"

namespace brenvalta_common {

struct RabbitMQPool::State {
    struct Slot {
        explicit Slot(amqp::Channel c) : channel(std::move(c)) {}
        detail::AsyncRwLock lock;
        amqp::Channel channel;
    };

    State(PoolConfig c, std::vector<std::string> n, amqp::Connection conn)
        : config(std::move(c)), nodes(std::move(n)), suspect(nodes.size()), connection(std::move(conn)) {}

    const PoolConfig config;
    const std::vector<std::string> nodes;  // the URIs of config.url, at least one
    detail::AsyncRwLock connection_lock;
    // Under connection_lock:
    std::size_t current_node = 0;  // the node `connection` went to
    std::vector<bool> suspect;     // per node: its connection was lost or could not be made
    amqp::Connection connection;
    bool told_not_rabbitmq = false;
    std::string skipped_at_creation;

    // The node of `connection`, for readers on any thread.
    mutable std::mutex address_mutex;
    amqp::NodeAddress address;
    amqp::ServerInfo server;
    std::vector<std::unique_ptr<Slot>> channels;  // pool_size entries, never empty
    std::atomic<std::size_t> channel_counter{0};
};

inline std::shared_ptr<spdlog::logger> pool_log() { return runtime::log::get("brenvalta_common::rabbitmq"); }

}  // namespace brenvalta_common
