#pragma once
// The broker client's error as the core's: its text whole, with every
// context the client added, and its codes kept for decisions.

#include <type_traits>

#include <boost/system/error_code.hpp>

#include "alert_monitor_core/error_chain.hpp"
#include "brenvalta_common/error.hpp"

namespace alert_monitor_core {

// How the broker client failed.
enum class BrokerError {
    failed = 1,     // on its own: a bad URL, a command left unanswered, a closed channel
    refused,        // the broker refused a command; the error's number is its reply code
    unreachable,    // no connection could be made to the node
    no_answer,      // connected, but the broker did not answer in time
    login_refused,  // the broker refused the login; the error's number is its reply code
    lost,           // an open connection ended
    silent,         // the broker stopped answering the liveness probe
};

const boost::system::error_category& broker_error_category() noexcept;
boost::system::error_code make_error_code(BrokerError e) noexcept;

// The error as the log and the start-up line print it ("RabbitMQ error:
// ..."), its code a BrokerError and its number the broker's reply code.
ErrorChain broker_failure(const brenvalta_common::BrenvaltaError& error);

}  // namespace alert_monitor_core

template <>
struct boost::system::is_error_code_enum<alert_monitor_core::BrokerError> : std::true_type {};
