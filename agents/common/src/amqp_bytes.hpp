#pragma once
// rabbitmq-c's byte strings to and from std::string.

#include <string>

#include <amqp.h>

namespace brenvalta_common::amqp::detail {

// Points into `s`, which must outlive the result.
inline amqp_bytes_t bytes_of(const std::string& s) { return amqp_bytes_t{s.size(), const_cast<char*>(s.data())}; }
inline std::string string_of(amqp_bytes_t b) { return std::string(static_cast<const char*>(b.bytes), b.len); }

}  // namespace brenvalta_common::amqp::detail
