/*
 * Turns the broker's reply code, paired with the method it refused, into a Refusal; no reply at
 * all, or a pairing not handled here, gives none.
 */
#include "brenvalta_common/broker_reply.hpp"

namespace brenvalta_common {
namespace {

// Both ids must match, as a method id is unique only within its class.
bool refused(const BrokerReply& reply, MethodId method) {
    return reply.class_id == method.class_id && reply.method_id == method.method_id;
}

}  // namespace

Refusal classify(const std::optional<BrokerReply>& reply) {
    if (!reply) return Refusal::none;
    switch (reply->code) {
        case reply_code::kAccessRefused:
            return Refusal::access_refused;
        case reply_code::kNotFound:
            // The same code splits by method: a declare or consume reports the queue, a bind its
            // target.
            if (refused(*reply, method::kQueueDeclare) || refused(*reply, method::kBasicConsume)) {
                return Refusal::queue_missing;
            }
            if (refused(*reply, method::kQueueBind)) return Refusal::bind_target_missing;
            return Refusal::none;
        case reply_code::kResourceLocked:
            return refused(*reply, method::kQueueDeclare) ? Refusal::locked : Refusal::none;
        case reply_code::kPreconditionFailed:
            return refused(*reply, method::kQueueDeclare) ? Refusal::arguments_differ : Refusal::none;
        default:
            return Refusal::none;
    }
}

}  // namespace brenvalta_common
