#pragma once
// A move-only, type-erased `void()` callable: completion handlers of Asio
// operations are move-only, so std::function cannot hold them.

#include <memory>
#include <utility>

namespace brenvalta_common::detail {

class UniqueTask {
public:
    UniqueTask() = default;
    template <class F>
    UniqueTask(F f) : impl_(std::make_unique<Impl<F>>(std::move(f))) {}

    void operator()() { impl_->call(); }
    explicit operator bool() const noexcept { return impl_ != nullptr; }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void call() = 0;
    };
    template <class F>
    struct Impl final : Base {
        explicit Impl(F f) : fn(std::move(f)) {}
        void call() override { fn(); }
        F fn;
    };
    std::unique_ptr<Base> impl_;
};

}  // namespace brenvalta_common::detail
