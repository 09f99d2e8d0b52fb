#pragma once
// Completions a driver thread posts to the execution context that waits for
// them. A driver can finish its work after that context is gone: a coroutine
// suspended on a call owns the connection, whose driver owns the call, and
// nothing else ends that cycle. So each completion is registered with its
// context, and when the context shuts down every completion still waiting is
// dropped (with the coroutine that waits for it): the driver's late post then
// goes nowhere, and no executor outlives its context.

#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>

namespace brenvalta_common::amqp::detail {

class PendingCompletions : public boost::asio::execution_context::service {
public:
    static inline boost::asio::execution_context::id id;

    class Entry {
    public:
        virtual ~Entry() = default;
        // Lets go of the handler and its executor without running the handler.
        virtual void drop() = 0;
    };

    explicit PendingCompletions(boost::asio::execution_context& context)
        : boost::asio::execution_context::service(context) {}

    void add(std::weak_ptr<Entry> entry);

private:
    void shutdown() override;

    std::mutex mutex_;
    std::vector<std::weak_ptr<Entry>> entries_;
    std::size_t prune_at_ = 64;
};

// A handler to run once on `executor`, from any thread. The executor counts
// as work for its context until the handler is posted or dropped, and whoever
// holds the completion does one of the two before letting go: an executor let
// go of unguarded could outlive its context.
template <class Handler>
class Completion final : public PendingCompletions::Entry {
public:
    using Executor = decltype(boost::asio::prefer(std::declval<boost::asio::any_io_executor>(),
                                                  boost::asio::execution::outstanding_work.tracked));

    Completion(Executor executor, Handler handler) : executor_(std::move(executor)), handler_(std::move(handler)) {}

    static std::shared_ptr<Completion> make(const boost::asio::any_io_executor& executor, Handler handler) {
        auto completion = std::make_shared<Completion>(
            boost::asio::prefer(executor, boost::asio::execution::outstanding_work.tracked), std::move(handler));
        boost::asio::use_service<PendingCompletions>(boost::asio::query(executor, boost::asio::execution::context))
            .add(completion);
        return completion;
    }

    // Posts handler(args...), unless the context shut down first.
    template <class... Args>
    void post(Args... args) {
        std::lock_guard lock(mutex_);  // the context cannot shut down halfway through
        if (!handler_) return;
        boost::asio::post(*executor_, [handler = std::move(*handler_), args = std::make_tuple(std::move(args)...)]() mutable {
            std::apply(std::move(handler), std::move(args));
        });
        handler_.reset();
        executor_.reset();
    }

    void drop() override {
        // The handler goes after the lock is released: it may own the
        // connection whose driver is about to post.
        std::optional<Handler> handler;
        std::lock_guard lock(mutex_);
        if (!handler_) return;
        handler.emplace(std::move(*handler_));  // handlers move, but need not assign
        handler_.reset();
        executor_.reset();
    }

private:
    std::mutex mutex_;
    std::optional<Executor> executor_;
    std::optional<Handler> handler_;
};

}  // namespace brenvalta_common::amqp::detail
