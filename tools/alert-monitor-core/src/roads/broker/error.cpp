/*
 * Turns a failure of the AMQP client into an ErrorChain. broker_failure is the way in: code_of
 * reduces the failure to one BrokerError, and the broker's reply number and the client's own text
 * travel beside it. The error category behind the codes gives each a short fixed sentence.
 */
#include "alert_monitor_core/roads/broker/error.hpp"

#include <string>

namespace alert_monitor_core {

namespace {

using brenvalta_common::amqp::ConnectionFailure;

class BrokerErrorCategory final : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "alert_monitor_core::broker"; }
    std::string message(int value) const override {
        switch (static_cast<BrokerError>(value)) {
            case BrokerError::failed: return "the broker client failed";
            case BrokerError::refused: return "the broker refused a command";
            case BrokerError::unreachable: return "the broker cannot be reached";
            case BrokerError::no_answer: return "the broker did not answer";
            case BrokerError::login_refused: return "the broker refused the login";
            case BrokerError::lost: return "the connection to the broker was lost";
            case BrokerError::silent: return "the broker went silent";
        }
        // Reached by an integer that matches no enumerator, since an error_code can carry any int.
        return "unknown broker error";
    }
};

// The connection's failure outranks a reply: a lost connection that also has a reply stays `lost`,
// while failure `none` with reply 405 becomes `refused` and broker_failure passes the 405 on.
BrokerError code_of(const brenvalta_common::BrenvaltaError& error) {
    switch (error.failure) {
        case ConnectionFailure::none: break;
        case ConnectionFailure::unreachable: return BrokerError::unreachable;
        case ConnectionFailure::no_answer: return BrokerError::no_answer;
        case ConnectionFailure::login_refused: return BrokerError::login_refused;
        case ConnectionFailure::lost: return BrokerError::lost;
        case ConnectionFailure::silent: return BrokerError::silent;
    }
    return error.reply ? BrokerError::refused : BrokerError::failed;
}

}  // namespace

const boost::system::error_category& broker_error_category() noexcept {
    // One object for the whole program: categories compare by address, so a second instance would
    // make equal codes differ.
    static const BrokerErrorCategory category;
    return category;
}

boost::system::error_code make_error_code(BrokerError e) noexcept {
    return {static_cast<int>(e), broker_error_category()};
}

ErrorChain broker_failure(const brenvalta_common::BrenvaltaError& error) {
    return ErrorChain(code_of(error), Step::none, error.reply ? error.reply->code : 0u, error.to_string());
}

}  // namespace alert_monitor_core
