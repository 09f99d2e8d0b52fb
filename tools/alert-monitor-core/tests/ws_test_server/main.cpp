// ws-test-server: a scripted WebSocket server for tests and demos.
//
//   ws-test-server [--port N] [--cert FILE --key FILE] [--script FILE|-]
//
// Listens on 127.0.0.1 (port 0 picks a free one) and prints the port as the
// first line of standard output. With --cert/--key it speaks TLS. The script
// (a file, or standard input with "-") holds one command per line; without a
// script the server runs "accept", "forward-stdin", "hold": every line typed
// on standard input goes to the client as a text frame.
//
// Commands (blank lines and lines starting with '#' are skipped):
//   accept               wait for the next client and complete its handshake
//   accept-tcp           wait for the next client and never answer it (nor close)
//   text <text>          send a text frame
//   binary <text>        send a binary frame holding the bytes of <text>
//   text-fill <n> <text> send <text> with its first "{fill}" replaced by n bytes of 'x'
//   ping [payload]       send a protocol ping
//   ping-repeat <n> [payload] send n protocol pings
//   close [code [text]]  run the closing handshake (no code: empty Close frame)
//   drop                 cut the TCP connection without a Close frame
//   text-repeat <n> <text> send <text> n times, "{n}" in it replaced by 1..n
//   sleep <ms>           pause
//   freeze <ms>          stop the whole server (no reads, no pongs), as a hung process
//   echo <text>          print <text> on standard output
//   forward-stdin        send each line of standard input as a text frame, until EOF
//   expect-text <text>   the next thing the client sends is this text frame
//   expect-pong [payload] the next thing the client sends is a pong with this payload
//   expect-close [code]  the next thing the client sends is a Close frame
//                        ("none": without a status code)
//   expect-end           the connection ends (after anything else the client sends)
//   hold                 keep reading until the connection ends
//
// Everything the client sends is printed as it arrives: "connected <target>",
// "recv text <text>", "recv binary <n> bytes", "recv ping <payload>",
// "recv pong <payload>", "recv close <code> <reason>" or "recv close none",
// "ended <why>". A failed expectation prints "FAIL ..." and exits with 1; the
// end of the script prints "done" and exits with 0.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kExpectTimeout = std::chrono::seconds(20);

void say(const std::string& line) {
    std::cout << line << '\n' << std::flush;
}

[[noreturn]] void quit(int status) {
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(status);  // the stdin thread may be blocked in a read
}

[[noreturn]] void fail(const std::string& why) {
    say("FAIL " + why);
    std::cerr << "ws-test-server: FAIL " << why << '\n';
    quit(1);
}

// A timer used as a doorbell: ring() wakes every present and later wait until
// rearm(). The server runs on one thread, so no locking is needed.
class Bell {
public:
    explicit Bell(asio::any_io_executor ex) : timer_(std::move(ex), Clock::time_point::max()) {}
    void ring() { timer_.expires_at(Clock::time_point::min()); }
    void rearm() { timer_.expires_at(Clock::time_point::max()); }
    // Waits until rung or until the deadline; false on the deadline.
    asio::awaitable<bool> wait(Clock::time_point deadline) {
        using namespace asio::experimental::awaitable_operators;
        asio::steady_timer limit(timer_.get_executor(), deadline);
        beast::error_code a, b;
        auto r = co_await (timer_.async_wait(asio::redirect_error(asio::use_awaitable, a)) ||
                           limit.async_wait(asio::redirect_error(asio::use_awaitable, b)));
        co_return r.index() == 0;
    }

private:
    asio::steady_timer timer_;
};

// Lines of standard input, read by a thread of their own and handed to the
// server's thread.
class StdinLines {
public:
    explicit StdinLines(asio::any_io_executor ex) : ex_(ex), bell_(ex) {}

    // The next line, or nullopt at end of input.
    asio::awaitable<std::optional<std::string>> next() {
        if (!started_) start();
        while (lines_.empty() && !eof_) {
            bell_.rearm();
            co_await bell_.wait(Clock::time_point::max());
        }
        if (lines_.empty()) co_return std::nullopt;
        auto line = std::move(lines_.front());
        lines_.pop_front();
        co_return line;
    }

private:
    void start() {
        started_ = true;
        std::thread([this] {
            std::string line;
            while (std::getline(std::cin, line)) {
                asio::post(ex_, [this, line] {
                    lines_.push_back(line);
                    bell_.ring();
                });
            }
            asio::post(ex_, [this] {
                eof_ = true;
                bell_.ring();
            });
        }).detach();
    }

    asio::any_io_executor ex_;
    Bell bell_;
    bool started_ = false;
    bool eof_ = false;
    std::deque<std::string> lines_;
};

struct Received {
    std::string kind;  // text, binary, ping, pong, close, ended
    std::string data;
};

// One client connection with a read always in flight; what it reads is
// printed and queued for the expect commands.
template <class Ws>
class Connection : public std::enable_shared_from_this<Connection<Ws>> {
public:
    explicit Connection(std::unique_ptr<Ws> ws) : ws_(std::move(ws)), bell_(ws_->get_executor()) {}

    Ws& ws() { return *ws_; }
    bool ended() const { return ended_; }

    void start_reading() {
        ws_->control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            if (kind == websocket::frame_type::ping) push({"ping", std::string(payload)});
            if (kind == websocket::frame_type::pong) push({"pong", std::string(payload)});
        });
        asio::co_spawn(ws_->get_executor(), read_loop(this->shared_from_this()), asio::detached);
    }

    // The next thing received; nullopt when nothing came in time or the
    // connection ended.
    asio::awaitable<std::optional<Received>> next(Clock::time_point deadline) {
        while (queue_.empty() && !ended_) {
            bell_.rearm();
            const bool rung = co_await bell_.wait(deadline);
            if (!rung) break;
        }
        if (queue_.empty()) co_return std::nullopt;
        auto item = std::move(queue_.front());
        queue_.pop_front();
        co_return item;
    }

    // Waits until the connection has ended; false when it is still open at
    // the deadline.
    asio::awaitable<bool> wait_end(Clock::time_point deadline) {
        while (!ended_) {
            bell_.rearm();
            const bool rung = co_await bell_.wait(deadline);
            if (!rung) break;
        }
        co_return ended_;
    }

    // Our closing handshake; the client's answer is reported like a Close
    // frame it sent first (Beast may hand it to the close instead of the read).
    asio::awaitable<void> close(websocket::close_reason reason) {
        closing_ = true;
        beast::error_code ec;
        co_await ws_->async_close(reason, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) say("close: " + ec.message());
        report_close();
    }

    void drop() {
        beast::error_code ignored;
        auto& socket = beast::get_lowest_layer(*ws_).socket();
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }

private:
    static asio::awaitable<void> read_loop(std::shared_ptr<Connection> self) {
        for (;;) {
            beast::flat_buffer buffer;
            beast::error_code ec;
            co_await self->ws_->async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
            if (ec == websocket::error::closed) {
                self->report_close();
                break;
            }
            if (ec) {
                if (!self->closing_) self->push({"ended", ec.message()});
                break;
            }
            if (self->ws_->got_text()) {
                self->push({"text", beast::buffers_to_string(buffer.data())});
            } else {
                self->push({"binary", std::to_string(buffer.size()) + " bytes"});
            }
        }
        self->ended_ = true;
        self->bell_.ring();
    }

    void report_close() {
        if (close_reported_) return;
        close_reported_ = true;
        const auto& r = ws_->reason();
        push({"close", r.code == websocket::close_code::none
                           ? std::string("none")
                           : std::to_string(r.code) + " " + std::string(r.reason.c_str())});
    }

    void push(Received item) {
        say((item.kind == "ended" ? "ended " : "recv " + item.kind + " ") + item.data);
        queue_.push_back(std::move(item));
        bell_.ring();
    }

    std::unique_ptr<Ws> ws_;
    Bell bell_;
    std::deque<Received> queue_;
    bool ended_ = false;
    bool closing_ = false;
    bool close_reported_ = false;
};

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<ssl::stream<beast::tcp_stream>>;
template <class Ws>
constexpr bool kIsTls = std::is_same_v<Ws, TlsWs>;

std::string rest_of(const std::string& line, std::size_t word_end) {
    return word_end == std::string::npos ? std::string() : line.substr(word_end + 1);
}

// Accepts clients and runs the script. `Ws` is the plain or the TLS stream.
template <class Ws>
class ScriptRunner {
public:
    ScriptRunner(tcp::acceptor& acceptor, ssl::context* tls, StdinLines& input)
        : acceptor_(acceptor), tls_(tls), input_(input) {}

    asio::awaitable<void> run(std::function<asio::awaitable<std::optional<std::string>>()> next_command) {
        while (auto line = co_await next_command()) {
            if (line->empty() || line->front() == '#') continue;
            co_await execute(*line);
        }
        if (conn_ && !conn_->ended()) conn_->drop();
        say("done");
    }

private:
    asio::awaitable<void> execute(const std::string& line) {
        auto space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string arg = rest_of(line, space);
        const auto deadline = Clock::now() + kExpectTimeout;

        if (command == "accept") {
            co_await accept();
        } else if (command == "accept-tcp") {
            auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec) fail("accept: " + ec.message());
            say("tcp accepted");
            silent_.push_back(std::move(socket));
        } else if (command == "freeze") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(arg)));
        } else if (command == "echo") {
            say(arg);
        } else if (command == "sleep") {
            asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(std::stol(arg)));
            co_await t.async_wait(asio::use_awaitable);
        } else if (command == "forward-stdin") {
            while (auto text = co_await input_.next()) {
                if (text->empty()) continue;
                co_await send(*text, true);
            }
        } else if (command == "text" || command == "binary") {
            co_await send(arg, command == "text");
        } else if (command == "text-fill") {
            const auto gap = arg.find(' ');
            std::string text = rest_of(arg, gap);
            const auto at = text.find("{fill}");
            if (at == std::string::npos) fail("text-fill: no {fill} in " + text);
            text.replace(at, 6, std::string(std::stoul(arg.substr(0, gap)), 'x'));
            co_await send(text, true);
        } else if (command == "text-repeat") {
            const auto gap = arg.find(' ');
            const std::string text = rest_of(arg, gap);
            const auto at = text.find("{n}");
            for (unsigned long i = 1, n = std::stoul(arg.substr(0, gap)); i <= n; ++i) {
                std::string numbered = text;
                if (at != std::string::npos) numbered.replace(at, 3, std::to_string(i));
                co_await send(numbered, true);
            }
        } else if (command == "ping" || command == "ping-repeat") {
            const bool repeat = command == "ping-repeat";
            const auto gap = arg.find(' ');
            const std::string payload = repeat ? rest_of(arg, gap) : arg;
            for (unsigned long i = 0, n = repeat ? std::stoul(arg.substr(0, gap)) : 1; i < n; ++i) {
                beast::error_code ec;
                co_await connection().ws().async_ping(websocket::ping_data(payload.c_str()),
                                                      asio::redirect_error(asio::use_awaitable, ec));
                if (ec) fail("ping: " + ec.message());
            }
        } else if (command == "close") {
            websocket::close_reason reason;
            if (!arg.empty()) {
                auto sp = arg.find(' ');
                reason.code = static_cast<std::uint16_t>(std::stoi(arg.substr(0, sp)));
                reason.reason = rest_of(arg, sp).c_str();
            }
            co_await connection().close(reason);
        } else if (command == "drop") {
            connection().drop();
        } else if (command == "expect-text" || command == "expect-pong" || command == "expect-close") {
            const std::string kind = command.substr(7);
            auto got = co_await connection().next(deadline);
            if (!got) fail(line + ": nothing received");
            if (got->kind != kind) fail(line + ": got " + got->kind + " " + got->data);
            const bool matches = kind == "close" ? arg.empty() || got->data == arg ||
                                                       got->data.substr(0, got->data.find(' ')) == arg
                                                 : got->data == arg;
            if (!matches) fail(line + ": got " + got->kind + " " + got->data);
        } else if (command == "expect-end" || command == "hold") {
            auto until = command == "hold" ? Clock::time_point::max() : deadline;
            const bool ended = co_await connection().wait_end(until);
            if (!ended) fail(line + ": connection still open");
        } else {
            fail("unknown command: " + line);
        }
    }

    Connection<Ws>& connection() {
        if (!conn_) fail("no client connected");
        return *conn_;
    }

    asio::awaitable<void> send(const std::string& payload, bool text) {
        auto& ws = connection().ws();
        ws.text(text);
        beast::error_code ec;
        co_await ws.async_write(asio::buffer(payload), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) say("send failed: " + ec.message());
    }

    // Retries until a client completes the handshake, so that a client that
    // gives up (a rejected certificate) does not end the script.
    asio::awaitable<void> accept() {
        if (conn_ && !conn_->ended()) conn_->drop();
        conn_.reset();
        for (;;) {
            auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec) fail("accept: " + ec.message());
            auto ws = make_stream(std::move(socket));
            auto error = co_await handshake(*ws);
            if (error) {
                say("handshake failed: " + *error);
                continue;
            }
            conn_ = std::make_shared<Connection<Ws>>(std::move(ws));
            conn_->start_reading();
            co_return;
        }
    }

    std::unique_ptr<Ws> make_stream(tcp::socket socket) {
        if constexpr (kIsTls<Ws>) {
            return std::make_unique<Ws>(std::move(socket), *tls_);
        } else {
            return std::make_unique<Ws>(std::move(socket));
        }
    }

    asio::awaitable<std::optional<std::string>> handshake(Ws& ws) {
        beast::error_code ec;
        if constexpr (kIsTls<Ws>) {
            co_await ws.next_layer().async_handshake(ssl::stream_base::server,
                                                     asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return "TLS: " + ec.message();
        }
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        co_await http::async_read(ws.next_layer(), buffer, request, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return "request: " + ec.message();
        co_await ws.async_accept(request, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return "upgrade: " + ec.message();
        say("connected " + std::string(request.target()));
        co_return std::nullopt;
    }

    tcp::acceptor& acceptor_;
    ssl::context* tls_;
    StdinLines& input_;
    std::shared_ptr<Connection<Ws>> conn_;
    std::vector<tcp::socket> silent_;  // accepted, never answered
};

struct Arguments {
    unsigned short port = 0;
    std::string cert;
    std::string key;
    std::string script;  // empty: the default script; "-": standard input
};

Arguments parse_arguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "ws-test-server: " << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--port") {
            args.port = static_cast<unsigned short>(std::stoi(value()));
        } else if (a == "--cert") {
            args.cert = value();
        } else if (a == "--key") {
            args.key = value();
        } else if (a == "--script") {
            args.script = value();
        } else {
            std::cerr << "usage: ws-test-server [--port N] [--cert FILE --key FILE] [--script FILE|-]\n";
            std::exit(2);
        }
    }
    if (args.cert.empty() != args.key.empty()) {
        std::cerr << "ws-test-server: --cert and --key go together\n";
        std::exit(2);
    }
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments args = parse_arguments(argc, argv);
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), args.port));
    StdinLines input(io.get_executor());

    std::optional<ssl::context> tls;
    if (!args.cert.empty()) {
        tls.emplace(ssl::context::tls_server);
        tls->use_certificate_chain_file(args.cert);
        tls->use_private_key_file(args.key, ssl::context::pem);
    }

    std::deque<std::string> script_lines;
    const bool script_from_stdin = args.script == "-";
    if (args.script.empty()) {
        script_lines = {"accept", "forward-stdin", "hold"};
    } else if (!script_from_stdin) {
        std::ifstream file(args.script);
        if (!file) {
            std::cerr << "ws-test-server: cannot read " << args.script << '\n';
            return 2;
        }
        for (std::string line; std::getline(file, line);) script_lines.push_back(line);
    }
    auto next_command = [&]() -> asio::awaitable<std::optional<std::string>> {
        if (script_from_stdin) co_return co_await input.next();
        if (script_lines.empty()) co_return std::nullopt;
        auto line = std::move(script_lines.front());
        script_lines.pop_front();
        co_return line;
    };

    say(std::to_string(acceptor.local_endpoint().port()));

    auto on_done = [](std::exception_ptr e) {
        if (!e) quit(0);
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            fail(std::string("error: ") + ex.what());
        }
    };
    if (tls) {
        auto runner = std::make_shared<ScriptRunner<TlsWs>>(acceptor, &*tls, input);
        asio::co_spawn(io, runner->run(next_command), on_done);
        io.run();
    } else {
        auto runner = std::make_shared<ScriptRunner<PlainWs>>(acceptor, nullptr, input);
        asio::co_spawn(io, runner->run(next_command), on_done);
        io.run();
    }
    return 0;
}
