// bare-consumer: the yardstick of the broker benchmarks. A minimal rabbitmq-c
// consumer with nothing between the socket and the acknowledgement: it
// declares a queue with the monitor's arguments (5 s message TTL,
// dead-lettering into QUEUE.dlq), binds it to the exchange, consumes at
// prefetch 10 and acknowledges every delivery at once.
//
//   bare-consumer HOST PORT VHOST EXCHANGE QUEUE MARKER [TIMES_FILE]
//
// Prints "ready" once consuming, then, when a body containing MARKER arrives,
// "last <unix-time-ns> <deliveries> <cpu-us>" (CPU of the whole process,
// user + system) and exits. With TIMES_FILE it also keeps the arrival time
// (unix ns) of every delivery and, after "last", waits for a line on standard
// input (so that its CPU can be read undisturbed), writes the times there, one
// a line in arrival order, and exits.

#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(amqp_rpc_reply_t reply, const char* what) {
    if (reply.reply_type != AMQP_RESPONSE_NORMAL) {
        std::fprintf(stderr, "bare-consumer: %s failed\n", what);
        std::exit(1);
    }
}

long long cpu_us() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7 && argc != 8) {
        std::fprintf(stderr, "usage: bare-consumer HOST PORT VHOST EXCHANGE QUEUE MARKER [TIMES_FILE]\n");
        return 2;
    }
    const std::string host = argv[1], vhost = argv[3], exchange = argv[4], queue = argv[5], marker = argv[6];
    const std::string dlq = queue + ".dlq";
    const char* times_file = argc == 8 ? argv[7] : nullptr;
    std::vector<long long> arrivals;
    if (times_file) arrivals.reserve(1 << 20);
    auto unix_ns = [] {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
    };

    amqp_connection_state_t conn = amqp_new_connection();
    amqp_socket_t* socket = amqp_tcp_socket_new(conn);
    if (!socket || amqp_socket_open(socket, host.c_str(), std::atoi(argv[2])) != AMQP_STATUS_OK) {
        std::fprintf(stderr, "bare-consumer: cannot connect\n");
        return 1;
    }
    check(amqp_login(conn, vhost.c_str(), 0, 131072, 60, AMQP_SASL_METHOD_PLAIN, "guest", "guest"), "login");
    amqp_channel_open(conn, 1);
    check(amqp_get_rpc_reply(conn), "channel.open");

    amqp_table_entry_t dlq_args[1];
    dlq_args[0].key = amqp_cstring_bytes("x-message-ttl");
    dlq_args[0].value.kind = AMQP_FIELD_KIND_I64;
    dlq_args[0].value.value.i64 = 60000;
    amqp_queue_declare(conn, 1, amqp_cstring_bytes(dlq.c_str()), 0, 1, 0, 0, amqp_table_t{1, dlq_args});
    check(amqp_get_rpc_reply(conn), "dlq declare");

    amqp_table_entry_t args[3];
    args[0].key = amqp_cstring_bytes("x-dead-letter-exchange");
    args[0].value.kind = AMQP_FIELD_KIND_UTF8;
    args[0].value.value.bytes = amqp_cstring_bytes("");
    args[1].key = amqp_cstring_bytes("x-dead-letter-routing-key");
    args[1].value.kind = AMQP_FIELD_KIND_UTF8;
    args[1].value.value.bytes = amqp_cstring_bytes(dlq.c_str());
    args[2].key = amqp_cstring_bytes("x-message-ttl");
    args[2].value.kind = AMQP_FIELD_KIND_I64;
    args[2].value.value.i64 = 5000;
    amqp_queue_declare(conn, 1, amqp_cstring_bytes(queue.c_str()), 0, 1, 0, 0, amqp_table_t{3, args});
    check(amqp_get_rpc_reply(conn), "queue declare");
    amqp_exchange_declare(conn, 1, amqp_cstring_bytes(exchange.c_str()), amqp_cstring_bytes("fanout"), 0, 1, 0, 0,
                          amqp_empty_table);
    check(amqp_get_rpc_reply(conn), "exchange declare");
    amqp_queue_bind(conn, 1, amqp_cstring_bytes(queue.c_str()), amqp_cstring_bytes(exchange.c_str()),
                    amqp_empty_bytes, amqp_empty_table);
    check(amqp_get_rpc_reply(conn), "queue bind");
    amqp_basic_qos(conn, 1, 0, 10, 0);
    check(amqp_get_rpc_reply(conn), "qos");
    amqp_basic_consume(conn, 1, amqp_cstring_bytes(queue.c_str()), amqp_empty_bytes, 0, 0, 0, amqp_empty_table);
    check(amqp_get_rpc_reply(conn), "consume");
    std::printf("ready\n");
    std::fflush(stdout);

    long long deliveries = 0;
    for (;;) {
        amqp_maybe_release_buffers(conn);
        amqp_envelope_t envelope;
        const amqp_rpc_reply_t reply = amqp_consume_message(conn, &envelope, nullptr, 0);
        if (reply.reply_type != AMQP_RESPONSE_NORMAL) {
            std::fprintf(stderr, "bare-consumer: consume failed\n");
            return 1;
        }
        ++deliveries;
        if (times_file) arrivals.push_back(unix_ns());
        amqp_basic_ack(conn, 1, envelope.delivery_tag, 0);
        const std::string_view body(static_cast<const char*>(envelope.message.body.bytes), envelope.message.body.len);
        const bool last = body.find(marker) != std::string_view::npos;
        amqp_destroy_envelope(&envelope);
        if (last) {
            std::printf("last %lld %lld %lld\n", unix_ns(), deliveries, cpu_us());
            std::fflush(stdout);
            break;
        }
    }
    if (times_file) {
        char line[16];
        [[maybe_unused]] char* go = std::fgets(line, sizeof line, stdin);
        FILE* out = std::fopen(times_file, "w");
        if (!out) return 1;
        for (long long t : arrivals) std::fprintf(out, "%lld\n", t);
        std::fclose(out);
    }
    amqp_channel_close(conn, 1, AMQP_REPLY_SUCCESS);
    amqp_connection_close(conn, AMQP_REPLY_SUCCESS);
    amqp_destroy_connection(conn);
    return 0;
}
