#include "console/console_server.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <list>
#include <mutex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

namespace quarnctl {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// A request is small: the longest is a SendCommand of a long frame in hex.
constexpr std::uint32_t kHeaderLimit = 16 * 1024;
constexpr std::uint64_t kBodyLimit = std::uint64_t{256} * 1024;
// A browser opens a handful of connections; more are turned away, unless
// one of those open waits for a request: the oldest such makes room.
constexpr int kMostConnections = 32;
// After a signal, how long a call under way may take to return before the
// console ends without it.
constexpr auto kSignalGrace = std::chrono::milliseconds(200);
// A connection that brings no whole request within this time is closed,
// so that idle connections cannot keep the console's room; and a reply
// that is not taken within it ends its connection.
constexpr std::chrono::seconds kRequestTime{5};

// One connection, served on a thread of its own with an I/O context of its
// own, whose runs carry its reads and writes under their time limits.
struct Connection {
    asio::io_context io;
    beast::tcp_stream stream{io};
    // No whole request read yet on it: it may be closed to make room.
    std::atomic<bool> waiting{true};

    // Ends the connection from another thread: the close runs on its
    // own context, which ends a read or write there.
    void end() {
        asio::post(io, [this] {
            boost::system::error_code ignored;
            stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        });
    }
};

}  // namespace

struct HttpServer::State {
    explicit State(Handler h) : handler(std::move(h)) {}

    Handler handler;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::atomic<bool> stopping{false};

    std::mutex mutex;
    std::condition_variable ended;
    std::list<std::shared_ptr<Connection>> connections;
    int active = 0;

    void serve(std::shared_ptr<Connection> connection);
    HttpResponse answer(const http::request<http::string_body>& message);
    void wakeAcceptor();
    bool makeRoom();
};

namespace {

HttpRequest toRequest(const http::request<http::string_body>& message) {
    HttpRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) {
        std::string name(field.name_string());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        request.headers[name] = std::string(field.value());
    }
    request.body = message.body();
    return request;
}

http::response<http::string_body> toMessage(const HttpResponse& response, unsigned version, bool keepAlive) {
    http::response<http::string_body> message{static_cast<http::status>(response.status), version};
    message.set(http::field::content_type, response.contentType);
    for (const auto& h : response.headers) message.set(h.first, h.second);
    message.keep_alive(keepAlive && !response.stopServer);
    message.body() = response.body;
    message.prepare_payload();
    return message;
}

}  // namespace

// A fault in handling one request answers that request, not the console.
HttpResponse HttpServer::State::answer(const http::request<http::string_body>& message) {
    try {
        return handler(toRequest(message));
    } catch (const std::exception& e) {
        HttpResponse failed;
        failed.status = 500;
        failed.contentType = "text/plain; charset=utf-8";
        failed.body = std::string("the console failed on this request: ") + e.what();
        return failed;
    }
}

namespace {

// Runs one operation of `connection` to its end, under kRequestTime.
template <typename Start>
boost::system::error_code runTimed(Connection& connection, Start start) {
    boost::system::error_code result;
    connection.stream.expires_after(kRequestTime);
    start([&result](const boost::system::error_code& ec, std::size_t) { result = ec; });
    connection.io.restart();
    connection.io.run();
    connection.stream.expires_never();
    return result;
}

}  // namespace

void HttpServer::State::serve(std::shared_ptr<Connection> connection) {
    beast::flat_buffer buffer;
    bool stopAfter = false;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(kHeaderLimit);
        parser.body_limit(kBodyLimit);
        connection->waiting = true;
        boost::system::error_code ec = runTimed(*connection, [&](auto done) {
            http::async_read(connection->stream, buffer, parser, done);
        });
        connection->waiting = false;
        if (ec == http::error::body_limit || ec == http::error::header_limit) {
            HttpResponse tooLarge;
            tooLarge.status = 413;
            tooLarge.body = "{\"error\":\"the request is too large\"}";
            const auto message = toMessage(tooLarge, 11, false);
            runTimed(*connection, [&](auto done) { http::async_write(connection->stream, message, done); });
            break;
        }
        if (ec || stopping) break;
        const http::request<http::string_body>& request = parser.get();
        const HttpResponse response = answer(request);
        const auto message = toMessage(response, request.version(), request.keep_alive());
        ec = runTimed(*connection, [&](auto done) { http::async_write(connection->stream, message, done); });
        if (response.stopServer) stopAfter = true;
        if (ec || !request.keep_alive() || stopAfter || stopping) break;
    }
    if (stopAfter && !stopping.exchange(true)) wakeAcceptor();
    // The socket is closed under the mutex, under which run() and makeRoom()
    // end the connections of the list: a connection in the list has its
    // socket open.
    std::lock_guard<std::mutex> lock(mutex);
    boost::system::error_code ignored;
    connection->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    connection->stream.socket().close(ignored);
    connections.remove(connection);
    --active;
    ended.notify_all();
}

// With the mutex held: ends the oldest connection that waits for a request,
// if there is one; the new connection takes its place.
bool HttpServer::State::makeRoom() {
    for (const auto& connection : connections) {
        if (connection->waiting) {
            connection->waiting = false;
            connection->end();
            return true;
        }
    }
    return false;
}

// A blocked accept returns for a connection; the loop then sees `stopping`.
void HttpServer::State::wakeAcceptor() {
    boost::system::error_code ec;
    asio::io_context local;
    tcp::socket waker(local);
    waker.connect(acceptor.local_endpoint(ec), ec);
}

HttpServer::HttpServer(Handler handler) : state_(std::make_unique<State>(std::move(handler))) {}

HttpServer::~HttpServer() = default;

bool HttpServer::listen(unsigned short port, std::string& error) {
    boost::system::error_code ec;
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    state_->acceptor.open(endpoint.protocol(), ec);
    if (!ec) state_->acceptor.bind(endpoint, ec);
    if (!ec) state_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message();
        return false;
    }
    return true;
}

unsigned short HttpServer::port() const {
    boost::system::error_code ec;
    return state_->acceptor.local_endpoint(ec).port();
}

bool HttpServer::run() {
    State& s = *state_;
    // Ctrl-C (and a termination request) ends the console like its Stop
    // button, so the port is closed on the way out.
    asio::signal_set signals(s.io, SIGINT, SIGTERM);
    std::atomic<bool> signalled{false};
    signals.async_wait([this, &signalled](const boost::system::error_code& ec, int) {
        if (ec) return;
        signalled = true;
        stop();
    });
    std::thread signalThread([&s] { s.io.run(); });

    while (!s.stopping) {
        auto connection = std::make_shared<Connection>();
        boost::system::error_code ec;
        s.acceptor.accept(connection->stream.socket(), ec);
        if (s.stopping) break;
        if (ec) continue;
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.active >= kMostConnections && !s.makeRoom()) {
            connection->stream.socket().close(ec);
            continue;
        }
        ++s.active;
        s.connections.push_back(connection);
        std::thread([&s, connection] { s.serve(connection); }).detach();
    }

    bool callsEnded = true;
    {
        // Connections waiting in a read are ended; one busy with a call
        // ends once the call returns. After a signal that is not waited
        // for: a call to a silent device may hold the line a long time.
        std::unique_lock<std::mutex> lock(s.mutex);
        for (const auto& connection : s.connections) connection->end();
        const auto allEnded = [&s] { return s.active == 0; };
        if (signalled)
            callsEnded = s.ended.wait_for(lock, kSignalGrace, allEnded);
        else
            s.ended.wait(lock, allEnded);
    }
    boost::system::error_code ignored;
    signals.cancel(ignored);
    signalThread.join();
    s.acceptor.close(ignored);
    return callsEnded;
}

void HttpServer::stop() {
    if (!state_->stopping.exchange(true)) state_->wakeAcceptor();
}

}  // namespace quarnctl
