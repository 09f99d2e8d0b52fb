// The driver thread of one AMQP connection: it runs queued commands, reads
// incoming frames between them and carries out what the connection machine
// makes of them (deliveries, replies, broker closes, consumer cancels), and
// keeps heartbeats flowing by never waiting longer than a fraction of the
// heartbeat interval.

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>
#include <variant>

#include <arpa/inet.h>

#include <amqp_ssl_socket.h>
#include <amqp_tcp_socket.h>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "amqp_core.hpp"

namespace brenvalta_common::amqp::detail {
namespace {

constexpr int kFrameMax = 131072;
constexpr timeval kConnectTimeout{10, 0};
// What the broker says of itself is logged; a hostile one gets this much.
constexpr std::size_t kServerPropertyMax = 64;
constexpr int kDeferredDelayMs = 20;

BrenvaltaError reply_error(const amqp_rpc_reply_t& reply) {
    switch (reply.reply_type) {
        case AMQP_RESPONSE_NORMAL:
            return {"no error", std::nullopt};
        case AMQP_RESPONSE_NONE:
            return {"missing RPC reply", std::nullopt};
        case AMQP_RESPONSE_LIBRARY_EXCEPTION:
            return {amqp_error_string2(reply.library_error), std::nullopt};
        case AMQP_RESPONSE_SERVER_EXCEPTION:
            switch (reply.reply.id) {
                case AMQP_CHANNEL_CLOSE_METHOD: {
                    auto* m = static_cast<amqp_channel_close_t*>(reply.reply.decoded);
                    return broker_close(m->reply_code, m->reply_text, m->class_id, m->method_id);
                }
                case AMQP_CONNECTION_CLOSE_METHOD: {
                    auto* m = static_cast<amqp_connection_close_t*>(reply.reply.decoded);
                    return broker_close(m->reply_code, m->reply_text, m->class_id, m->method_id);
                }
                default:
                    return {fmt::format("unexpected server method 0x{:08x}", reply.reply.id), std::nullopt};
            }
    }
    return {"unknown reply", std::nullopt};
}

// amqp_parse_url writes into its argument: `buffer` keeps the text the
// fields of `info` point into. An absent host means localhost, as the AMQP
// URI form has it; port 0 is refused here, the library takes it.
bool parse_uri(std::string_view uri, std::vector<char>& buffer, amqp_connection_info& info) {
    buffer.assign(uri.begin(), uri.end());
    buffer.push_back('\0');
    amqp_default_connection_info(&info);
    return amqp_parse_url(buffer.data(), &info) == AMQP_STATUS_OK && info.port > 0 && info.port <= 65535;
}

// rabbitmq-c reports any failed resolution or connect as one status and
// drops the system's reason; connecting once more ourselves recovers it
// ("Connection refused", "No route to host", "Name or service not known").
std::string system_connect_reason(const char* host, int port) {
    addrinfo hint{};
    hint.ai_family = AF_UNSPEC;
    hint.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int rc = ::getaddrinfo(host, std::to_string(port).c_str(), &hint, &found); rc != 0) {
        return rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
    }
    std::string reason = "no address to connect to";
    const int timeout_ms = static_cast<int>(kConnectTimeout.tv_sec * 1000);
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            reason = std::strerror(errno);
            continue;
        }
        int error = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                socklen_t length = sizeof error;
                error = ::poll(&p, 1, timeout_ms) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0
                            ? error
                            : ETIMEDOUT;
            }
        }
        ::close(fd);
        if (error == 0) {
            reason.clear();  // it answers now: the library's word is all there is
            break;
        }
        reason = std::strerror(error);
    }
    ::freeaddrinfo(found);
    return reason;
}

bool is_ip_address(const char* host) {
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host, address) == 1 || ::inet_pton(AF_INET6, host, address) == 1;
}

// OpenSSL's reason for refusing the broker's certificate; a certificate from
// an authority the trust store does not hold says where trust comes from.
std::string tls_verify_reason(long error) {
    std::string reason = X509_verify_cert_error_string(error);
    switch (error) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            reason += " (set SSL_CERT_FILE to trust another CA)";
            break;
        default:
            break;
    }
    return reason;
}

bool is_tls_status(int status) {
    return status == AMQP_STATUS_SSL_ERROR || status == AMQP_STATUS_SSL_HOSTNAME_VERIFY_FAILED ||
           status == AMQP_STATUS_SSL_PEER_VERIFY_FAILED || status == AMQP_STATUS_SSL_CONNECTION_FAILED;
}

// What the screen says of a certificate OpenSSL refused: short, and the
// same for every node that refuses it the same way.
std::string tls_refusal(long error) {
    switch (error) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return "TLS: unknown CA";
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return "TLS: name mismatch";
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return "TLS: certificate expired";
        default:
            return "TLS: certificate refused";
    }
}

// Why a connection to the node could not be made.
std::string connect_failure_reason(const amqp_connection_info& info, int status, long tls_verify_error) {
    std::string reason;
    if (status == AMQP_STATUS_TIMEOUT) {
        reason = fmt::format("timed out after {} s", kConnectTimeout.tv_sec);
    } else if (status == AMQP_STATUS_SOCKET_ERROR || status == AMQP_STATUS_HOSTNAME_RESOLUTION_FAILED) {
        reason = system_connect_reason(info.host, info.port);
    } else if (is_tls_status(status) && tls_verify_error != X509_V_OK) {
        reason = tls_verify_reason(tls_verify_error);
    } else if (is_tls_status(status)) {
        // A plain AMQP port answers a TLS handshake with AMQP's protocol header.
        reason = fmt::format("{} (is this a TLS port?)", amqp_error_string2(status));
    }
    if (reason.empty()) reason = amqp_error_string2(status);
    return reason;
}

// Server properties are a field table; the product and version are strings.
std::string server_property(amqp_table_t* properties, std::string_view key) {
    if (!properties) return {};
    for (int i = 0; i < properties->num_entries; ++i) {
        const auto& entry = properties->entries[i];
        if (string_of(entry.key) != key) continue;
        if (entry.value.kind != AMQP_FIELD_KIND_UTF8 && entry.value.kind != AMQP_FIELD_KIND_BYTES) return {};
        std::string text;
        for (char c : string_of(entry.value.value.bytes)) {
            if (text.size() == kServerPropertyMax) break;
            text += (c >= 0x20 && c < 0x7f) ? c : '?';
        }
        return text;
    }
    return {};
}

// Records OpenSSL's verdict where the connect failure can find it; the
// verification itself is OpenSSL's, unchanged.
int record_verify_result(X509_STORE_CTX* store, void* verify_error) {
    const int ok = X509_verify_cert(store);
    *static_cast<long*>(verify_error) = ok > 0 ? X509_V_OK : X509_STORE_CTX_get_error(store);
    return ok;
}

}  // namespace

BResult<void> check_uri(std::string_view uri) {
    std::vector<char> buffer;
    amqp_connection_info info;
    if (!parse_uri(uri, buffer, info)) return types::unexpected(BrenvaltaError{"invalid AMQP URI", std::nullopt});
    return {};
}

// ------------------------------------------------------------------ thread and queue

ConnectionCore::ConnectionCore() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::thread([this] { run(); });
}

ConnectionCore::~ConnectionCore() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // cannot happen by design; never join oneself
    } else {
        thread_.join();
    }
    ::close(wake_fd_);
}

void ConnectionCore::submit(UniqueTask task, bool wake) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    if (!wake) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

int ConnectionCore::poll_timeout_ms() const {
    if (!state_) return -1;
    // Acks handed over without a wake-up are sent within this delay.
    const bool settling = std::any_of(channels_.begin(), channels_.end(),
                                      [](const auto& entry) { return entry.second->unsettled > 0; });
    if (settling) return kDeferredDelayMs;
    // TLS may hold decrypted bytes the socket no longer shows as readable.
    if (tls_) return 50;
    int heartbeat = amqp_get_heartbeat(state_);
    return heartbeat > 0 ? std::min(1000, heartbeat * 1000 / 4) : 1000;
}

void ConnectionCore::run() {
    for (;;) {
        std::deque<UniqueTask> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(tasks_);
            if (stop_) stopping_ = true;
            if (stop_ && batch.empty()) break;
        }
        for (auto& task : batch) task();
        if (state_) pump_incoming();
        if (state_ && (amqp_frames_enqueued(state_) || amqp_data_in_buffer(state_))) continue;
        {
            std::lock_guard lock(mutex_);
            if (!tasks_.empty() || stop_) continue;
        }
        pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {-1, POLLIN, 0}};
        nfds_t count = 1;
        if (state_) {
            fds[1].fd = amqp_get_sockfd(state_);
            count = 2;
        }
        if (::poll(fds, count, poll_timeout_ms()) > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t drained;
            [[maybe_unused]] auto n = ::read(wake_fd_, &drained, sizeof drained);
        }
    }
    if (state_) {
        forget_socket();
        amqp_set_rpc_timeout(state_, &kConnectTimeout);
        amqp_connection_close(state_, AMQP_REPLY_SUCCESS);
        amqp_destroy_connection(state_);
        state_ = nullptr;
    }
}

// ------------------------------------------------------------------ connecting

BResult<void> ConnectionCore::connect(const std::string& uri, std::uint16_t heartbeat_secs,
                                      std::uint64_t max_body_bytes, std::uint16_t rpc_timeout_secs) {
    std::vector<char> buffer;
    amqp_connection_info info;
    if (!parse_uri(uri, buffer, info)) return types::unexpected(BrenvaltaError{"invalid AMQP URI", std::nullopt});
    tls_ = info.ssl != 0;
    rpc_timeout_secs_ = rpc_timeout_secs;
    node = NodeAddress{info.host, static_cast<std::uint16_t>(info.port)};
    const auto unreachable = [&](std::string reason, std::string refusal = {}) {
        return types::unexpected(BrenvaltaError{fmt::format("cannot connect to {}: {}", node.to_string(), reason),
                                           std::nullopt, ConnectionFailure::unreachable, node, std::move(reason),
                                           std::move(refusal)});
    };

    amqp_connection_state_t state = amqp_new_connection();
    amqp_socket_t* socket = nullptr;
    if (tls_) {
        socket = amqp_ssl_socket_new(state);
        if (socket) {
            // The trust store OpenSSL tools and the wss road use: SSL_CERT_FILE
            // and SSL_CERT_DIR when set, else the system's.
            auto* context = static_cast<SSL_CTX*>(amqp_ssl_socket_get_context(socket));
            if (SSL_CTX_set_default_verify_paths(context) != 1) {
                amqp_destroy_connection(state);
                return types::unexpected(BrenvaltaError{"cannot load the default CA certificates", std::nullopt});
            }
            SSL_CTX_set_cert_verify_callback(context, record_verify_result, &tls_verify_error_);
            amqp_ssl_socket_set_verify_peer(socket, 1);
            // The library compares host names only: an address is checked
            // against the certificate's IP addresses by OpenSSL.
            if (is_ip_address(info.host)) {
                X509_VERIFY_PARAM_set1_ip_asc(SSL_CTX_get0_param(context), info.host);
                amqp_ssl_socket_set_verify_hostname(socket, 0);
            } else {
                amqp_ssl_socket_set_verify_hostname(socket, 1);
            }
        }
    } else {
        socket = amqp_tcp_socket_new(state);
    }
    if (!socket) {
        amqp_destroy_connection(state);
        return types::unexpected(BrenvaltaError{"cannot create socket", std::nullopt});
    }

    timeval timeout = kConnectTimeout;
    tls_verify_error_ = X509_V_OK;
    if (int status = amqp_socket_open_noblock(socket, info.host, info.port, &timeout); status != AMQP_STATUS_OK) {
        amqp_destroy_connection(state);
        const bool refused = is_tls_status(status) && tls_verify_error_ != X509_V_OK;
        return unreachable(connect_failure_reason(info, status, tls_verify_error_),
                           refused ? tls_refusal(tls_verify_error_) : std::string());
    }
    amqp_set_handshake_timeout(state, &kConnectTimeout);
    const timeval rpc_timeout{rpc_timeout_secs, 0};
    amqp_set_rpc_timeout(state, &rpc_timeout);

    // consumer_cancel_notify: a deleted queue ends its consumers with basic.cancel
    // instead of leaving them silent. authentication_failure_close: a refused
    // login is answered with connection.close carrying the reason.
    amqp_table_entry_t capability_entries[2];
    capability_entries[0].key = amqp_cstring_bytes("consumer_cancel_notify");
    capability_entries[0].value.kind = AMQP_FIELD_KIND_BOOLEAN;
    capability_entries[0].value.value.boolean = 1;
    capability_entries[1].key = amqp_cstring_bytes("authentication_failure_close");
    capability_entries[1].value.kind = AMQP_FIELD_KIND_BOOLEAN;
    capability_entries[1].value.value.boolean = 1;
    amqp_table_entry_t property;
    property.key = amqp_cstring_bytes("capabilities");
    property.value.kind = AMQP_FIELD_KIND_TABLE;
    property.value.value.table = amqp_table_t{2, capability_entries};
    amqp_table_t properties{1, &property};

    amqp_rpc_reply_t reply = amqp_login_with_properties(state, info.vhost, 0, kFrameMax, heartbeat_secs,
                                                        &properties, AMQP_SASL_METHOD_PLAIN, info.user,
                                                        info.password);
    if (reply.reply_type != AMQP_RESPONSE_NORMAL) {
        BrenvaltaError error = reply_error(reply);
        const bool refused =
            reply.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION && reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD;
        if (refused) {
            amqp_connection_close_ok_t ok{};
            amqp_send_method(state, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
        }
        amqp_destroy_connection(state);
        if (refused) {
            error.reason = error.message;
            error.message = fmt::format("login failed at {}: {}", node.to_string(), error.message);
            error.failure = ConnectionFailure::login_refused;
            error.node = node;
            error.refusal = "login refused";
            return types::unexpected(std::move(error));
        }
        if (reply.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION && reply.library_error == AMQP_STATUS_TIMEOUT) {
            return types::unexpected(no_answer(kConnectTimeout.tv_sec));
        }
        // A plain AMQP client at a TLS port meets a TLS alert here.
        return unreachable(fmt::format("{} during the AMQP handshake{}", error.message,
                                       tls_ ? " (is this a TLS port?)" : " (a TLS port needs amqps://)"));
    }

    server.product = server_property(amqp_get_server_properties(state), "product");
    server.version = server_property(amqp_get_server_properties(state), "version");
    state_ = state;
    {
        std::lock_guard lock(socket_mutex_);
        socket_fd_ = amqp_get_sockfd(state_);
        interrupted_.reset();
    }
    machine_ = ConnectionMachine(static_cast<std::uint16_t>(amqp_get_channel_max(state_)), max_body_bytes);
    connected = true;
    return {};
}

// ------------------------------------------------------------------ channels

BResult<std::shared_ptr<ChannelShared>> ConnectionCore::open_channel() {
    if (!state_) return types::unexpected(dead_reason_);
    auto number = machine_.take_number();
    if (!number) {
        return types::unexpected(
            BrenvaltaError{fmt::format("no free channel number (channel_max {})", machine_.channel_max()), std::nullopt});
    }
    amqp_channel_open(state_, *number);
    amqp_rpc_reply_t reply = amqp_get_rpc_reply(state_);
    if (reply.reply_type != AMQP_RESPONSE_NORMAL) {
        BrenvaltaError error = rpc_failure(*number, reply);
        if (state_) machine_.released(*number);
        return types::unexpected(std::move(error));
    }
    machine_.opened(*number);
    auto channel = std::make_shared<ChannelShared>(*number);
    channels_[*number] = channel;
    return channel;
}

void ConnectionCore::close_channel(const std::shared_ptr<ChannelShared>& channel) {
    if (stopping_ || !state_) return;  // the whole connection goes, or is gone
    channels_.erase(channel->number);
    if (channel->open.exchange(false)) {
        amqp_rpc_reply_t reply = amqp_channel_close(state_, channel->number, AMQP_REPLY_SUCCESS);
        if (reply.reply_type != AMQP_RESPONSE_NORMAL) rpc_failure(channel->number, reply);
    }
    if (channel->consumer) {
        channel->consumer->finish(std::nullopt);
        channel->consumer.reset();
    }
    if (!state_) return;
    amqp_maybe_release_buffers_on_channel(state_, channel->number);
    machine_.released(channel->number);
}

std::optional<BrenvaltaError> ConnectionCore::unusable(const ChannelShared& channel) const {
    if (!state_) return dead_reason_;
    if (!channel.open) {
        return channel.close_reason.message.empty() ? BrenvaltaError{"channel is closed", std::nullopt} : channel.close_reason;
    }
    return std::nullopt;
}

void ConnectionCore::probe(const ChannelShared& channel) {
    if (unusable(channel)) return;  // the stream learns of that by itself
    amqp_channel_flow_t flow{1};
    if (int status = amqp_send_method(state_, channel.number, AMQP_CHANNEL_FLOW_METHOD, &flow); status != AMQP_STATUS_OK) {
        status_failure(status);
    }
}

void ConnectionCore::interrupt(std::string reason) {
    std::lock_guard lock(socket_mutex_);
    if (socket_fd_ < 0) return;
    interrupted_ = std::move(reason);
    // The descriptor stays open (the driver closes it): a read or a wait on it
    // ends at once, and the driver then finds the connection ended.
    ::shutdown(socket_fd_, SHUT_RDWR);
}

void ConnectionCore::forget_socket() {
    std::lock_guard lock(socket_mutex_);
    socket_fd_ = -1;
}

void ConnectionCore::register_consumer(std::uint16_t channel, std::shared_ptr<ConsumerShared> consumer) {
    auto it = channels_.find(channel);
    if (it == channels_.end()) return;
    machine_.consuming(channel, consumer->tag);
    it->second->consumer = std::move(consumer);
}

// ------------------------------------------------------------------ failures

BrenvaltaError ConnectionCore::rpc_failure(std::uint16_t channel, const amqp_rpc_reply_t& reply) {
    BrenvaltaError text = reply_error(reply);
    const bool closed_by_broker =
        reply.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION &&
        (reply.reply.id == AMQP_CHANNEL_CLOSE_METHOD || reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD);
    if (closed_by_broker) {
        // The broker's close came as the RPC's answer: it is handled as if read.
        amqp_frame_t frame{};
        frame.frame_type = AMQP_FRAME_METHOD;
        frame.channel = reply.reply.id == AMQP_CHANNEL_CLOSE_METHOD ? channel : 0;
        frame.payload.method = reply.reply;
        machine_.feed(frame, actions_);
        perform(actions_);
        if (reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD) text = lost(text.message, text.reply);
    } else {
        // Socket errors, heartbeat and RPC timeouts, protocol violations: the
        // connection state can no longer be trusted.
        text = reply.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION && reply.library_error == AMQP_STATUS_TIMEOUT
                   ? no_answer(rpc_timeout_secs_)
                   : lost(reply.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION ? library_reason(reply.library_error)
                                                                             : text.message);
        mark_dead(text);
        text = dead_reason_;  // an interrupt's reason, if that ended it
    }
    if (state_) amqp_maybe_release_buffers(state_);
    return text;
}

BrenvaltaError ConnectionCore::status_failure(int status) {
    mark_dead(lost(library_reason(status)));
    return dead_reason_;
}

BrenvaltaError ConnectionCore::lost(std::string reason, std::optional<BrokerReply> reply) const {
    return BrenvaltaError{fmt::format("connection to {} lost: {}", node.to_string(), reason), reply,
                     ConnectionFailure::lost, node, std::move(reason)};
}

BrenvaltaError ConnectionCore::no_answer(std::int64_t seconds) const {
    auto reason = fmt::format("no answer within {} s", seconds);
    return BrenvaltaError{fmt::format("no answer from {} within {} s", node.to_string(), seconds), std::nullopt,
                     ConnectionFailure::no_answer, node, std::move(reason)};
}

std::string ConnectionCore::library_reason(int status) const {
    // The interval the broker and the client agreed on; silence for two ends it.
    if (status == AMQP_STATUS_HEARTBEAT_TIMEOUT && state_) {
        return fmt::format("nothing received for {} s", 2 * amqp_get_heartbeat(state_));
    }
    return amqp_error_string2(status);
}

void ConnectionCore::channel_closed_by_broker(std::uint16_t channel, BrenvaltaError reason) {
    auto it = channels_.find(channel);
    if (it == channels_.end()) return;
    auto& shared = *it->second;
    shared.close_reason = reason;
    shared.open = false;
    if (shared.consumer) {
        shared.consumer->finish(std::move(reason));
        shared.consumer.reset();
    }
}

void ConnectionCore::mark_dead(BrenvaltaError reason) {
    if (!state_) return;
    {
        std::lock_guard lock(socket_mutex_);
        socket_fd_ = -1;
        if (interrupted_) {
            std::string why = std::move(*interrupted_);
            interrupted_.reset();
            reason = BrenvaltaError{fmt::format("connection to {} lost: {}", node.to_string(), why), std::nullopt,
                                    ConnectionFailure::silent, node, std::move(why)};
        }
    }
    ended_by = reason.failure;
    connected = false;
    dead_reason_ = reason;
    for (auto& [number, channel] : channels_) {
        channel->close_reason = reason;
        channel->open = false;
        if (channel->consumer) {
            channel->consumer->finish(reason);
            channel->consumer.reset();
        }
    }
    channels_.clear();
    amqp_destroy_connection(state_);
    state_ = nullptr;
}

// ------------------------------------------------------------------ incoming frames

void ConnectionCore::pump_incoming() {
    // One read of the socket, then whatever it brought: asking the socket again
    // would only learn that nothing more has come (the driver's poll tells).
    // TLS may hold records the socket no longer shows, so it is read until dry.
    for (bool first = true;
         state_ && (first || tls_ || amqp_frames_enqueued(state_) || amqp_data_in_buffer(state_)); first = false) {
        amqp_frame_t frame;
        // A tiny non-zero timeout (not zero) lets the library notice a missed
        // heartbeat; it also sends ours when one is due.
        timeval timeout{0, 1};
        int status = amqp_simple_wait_frame_noblock(state_, &frame, &timeout);
        if (status == AMQP_STATUS_TIMEOUT) break;
        if (status != AMQP_STATUS_OK) {
            mark_dead(lost(library_reason(status)));
            break;
        }
        machine_.feed(frame, actions_);
        perform(actions_);
        if (state_) amqp_maybe_release_buffers(state_);
    }
    // Everything this read brought goes to each stream in one hand-over.
    for (auto& [number, channel] : channels_) {
        if (channel->consumer) channel->consumer->flush();
    }
}

void ConnectionCore::perform(FrameActions& actions) {
    for (auto& next : actions) {
        if (!state_) break;  // the connection ended: what came with it is moot
        std::visit(
            [this](auto& a) {
                using A = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<A, action::Deliver>) {
                    auto it = channels_.find(a.channel);
                    if (it == channels_.end() || !it->second->consumer) return;
                    it->second->consumer->push(std::move(a.delivery));
                    ++it->second->unsettled;
                } else if constexpr (std::is_same_v<A, action::Reply>) {
                    send_reply(a);
                } else if constexpr (std::is_same_v<A, action::ChannelClosed>) {
                    channel_closed_by_broker(a.channel, std::move(a.reason));
                } else if constexpr (std::is_same_v<A, action::ConsumerCancelled>) {
                    auto it = channels_.find(a.channel);
                    if (it == channels_.end() || !it->second->consumer) return;
                    it->second->consumer->finish(std::nullopt);
                    it->second->consumer.reset();
                } else if constexpr (std::is_same_v<A, action::ProbeAnswered>) {
                    auto it = channels_.find(a.channel);
                    if (it != channels_.end() && it->second->consumer) ++it->second->consumer->probe_answers;
                } else if constexpr (std::is_same_v<A, action::ConnectionClosed>) {
                    mark_dead(lost(std::move(a.broker.message), a.broker.reply));
                }
            },
            next);
    }
    actions.clear();
}

void ConnectionCore::send_reply(const action::Reply& reply) {
    int status = AMQP_STATUS_OK;
    switch (reply.method) {
        case AMQP_BASIC_CANCEL_OK_METHOD: {
            amqp_basic_cancel_ok_t ok{bytes_of(reply.consumer_tag)};
            status = amqp_send_method(state_, reply.channel, reply.method, &ok);
            break;
        }
        case AMQP_CHANNEL_FLOW_OK_METHOD: {
            amqp_channel_flow_ok_t ok{reply.active ? amqp_boolean_t{1} : amqp_boolean_t{0}};
            status = amqp_send_method(state_, reply.channel, reply.method, &ok);
            break;
        }
        default: {
            amqp_channel_close_ok_t ok{};  // the close-oks carry no fields
            status = amqp_send_method(state_, reply.channel, reply.method, &ok);
            break;
        }
    }
    (void)status;  // a reply that cannot go shows as the connection's failure at the next read
}

}  // namespace brenvalta_common::amqp::detail
