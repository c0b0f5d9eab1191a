/*
 * Runs a small HTTP server on one thread. listen() binds the port, queues the first accept and
 * starts the thread that runs the io_context; while it runs, sockets, timers and the connection
 * list are used on that thread alone. Each accepted socket becomes a connection that reads one
 * request, calls the handler, writes one answer and closes. The state holds raw pointers to
 * connections, which stay alive through their own pending callbacks and leave the list when
 * destroyed. stop() posts the shutdown to the thread and joins it; the thread reports the reason
 * through onEnd as its last act.
 */
#include "net/loopback_server.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace brevanta::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using steady = std::chrono::steady_clock;

class connection;

}  // namespace

struct loopbackServer::state {
    state(loopbackHandler h, loopbackEnd e, loopbackLimits l) : handler(std::move(h)), onEnd(std::move(e)), limits(l) {}

    void accept();
    void serve(tcp::socket socket);
    // Closes one connection to make room for another; false when none may go.
    bool makeRoom();
    void beginStop();
    void connectionEnded(connection* c);

    loopbackHandler handler;
    loopbackEnd onEnd;
    loopbackLimits limits;
    std::uint16_t port = 0;
    // Touched only on the serving thread. Oldest first.
    std::vector<connection*> connections;
    bool stopping = false;
    std::optional<support::error> failure;

    // Declared after the fields above so that handlers destroyed with the I/O
    // context still find them.
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    // A connection accepted while every other was being answered; accepting pauses
    // until it has a place.
    std::optional<tcp::socket> waiting;
    asio::steady_timer graceTimer{io};
    asio::steady_timer retryTimer{io};
    std::thread thread;
};

namespace {

// True for errors from the HTTP parser, told by their category; bad_method only serves to reach
// that category. The two codes left out mean that the input ended, not that it was malformed.
bool parseFailure(const error_code& ec) {
    return ec.category() == http::make_error_code(http::error::bad_method).category() && ec != http::error::end_of_stream &&
           ec != http::error::partial_message;
}

// One client, from accept to close. Nothing else owns it: each pending operation holds a
// shared_ptr to it, and when the last callback is gone the destructor takes it off the server's
// list. Once send() has set responding_, makeRoom() no longer picks it.
class connection : public std::enable_shared_from_this<connection> {
public:
    connection(loopbackServer::state& server, tcp::socket socket)
        : server_(server), stream_(std::move(socket)), started_(steady::now()) {
        // The parser takes a 32-bit limit, so a larger setting is clamped instead of wrapping
        // round to a small one.
        parser_.header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(server_.limits.headerBytes, UINT32_MAX)));
        parser_.body_limit(server_.limits.bodyBytes);
        server_.connections.push_back(this);
    }
    ~connection() { server_.connectionEnded(this); }
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    void start() {
        // Deadlines count from the connection's start, not from the last byte, so a client that
        // trickles data gains no time. With the defaults the header must be in after 3 seconds and
        // the whole request after 5.
        stream_.expires_at(started_ + std::min(server_.limits.headerRead, server_.limits.requestRead));
        http::async_read_header(stream_, buffer_, parser_,
                                [self = shared_from_this()](error_code ec, std::size_t) { self->headerRead(ec); });
    }

    // Nothing of a request has arrived yet: safe to drop on shutdown.
    bool idle() const { return !closed_ && !responding_ && buffer_.size() == 0 && !parser_.got_some(); }
    // Still waiting for (the rest of) its request: may be dropped to make room.
    bool reading() const { return !closed_ && !responding_; }
    bool closed() const { return closed_; }

    // Only marks and closes; the object lives on until its pending operation comes back. Callers
    // can therefore close connections while walking the list, since nothing is removed from it
    // here.
    void close() {
        closed_ = true;
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

private:
    void headerRead(const error_code& ec) {
        if (ec) return failed(ec);
        if (parser_.is_done()) return respond();
        stream_.expires_at(started_ + server_.limits.requestRead);
        http::async_read(stream_, buffer_, parser_,
                         [self = shared_from_this()](error_code e, std::size_t) { self->requestRead(e); });
    }

    void requestRead(const error_code& ec) {
        if (ec) return failed(ec);
        respond();
    }

    void failed(const error_code& ec) {
        // The two size limits are HTTP errors as well, so they are tested before the general 400.
        if (ec == http::error::header_limit) return plainAnswer(431, "431 Request Header Fields Too Large");
        if (ec == http::error::body_limit) return plainAnswer(413, "413 Request Entity Too Large");
        if (parseFailure(ec)) return plainAnswer(400, "400 Bad Request");
        close();  // time-out, reset or a client that went away
    }

    void respond() {
        const auto& request = parser_.get();
        // Two Host fields leave it to each reader which one counts: refused as HTTP/1.1 says.
        if (request.count(http::field::host) > 1) return plainAnswer(400, "400 Bad Request");
        loopbackResponse answer;
        try {
            loopbackRequest incoming{std::string(request.method_string()), std::string(request.target()),
                                     std::string(request[http::field::host])};
            answer = server_.handler(incoming);
            // A status outside 100 to 999 is sent as 500, so 42 and 1000 both become 500; result()
            // would throw on the latter.
            response_.result(static_cast<unsigned>(answer.status >= 100 && answer.status <= 999 ? answer.status : 500));
            for (const auto& [name, value] : answer.headers.entries()) response_.insert(name, value);
        } catch (const std::exception&) {
            return close();
        }
        response_.body() = std::move(answer.body);
        send(request.method() == http::verb::head);
    }

    void plainAnswer(unsigned status, std::string_view text) {
        try {
            response_.result(status);
            response_.set(http::field::content_type, "text/plain; charset=utf-8");
            response_.body() = std::string(text);
            response_.body() += '\n';
        } catch (const std::exception&) {
            return close();
        }
        send(false);
    }

    void send(bool headOnly) {
        responding_ = true;
        response_.version(11);
        response_.keep_alive(false);
        // Sets Content-Length from the body, so it has to come before the body is cleared for
        // HEAD.
        response_.prepare_payload();
        // A HEAD answer announces the length of a body it does not carry.
        if (headOnly) response_.body().clear();
        stream_.expires_after(server_.limits.write);
        http::async_write(stream_, response_, [self = shared_from_this()](error_code, std::size_t) { self->close(); });
    }

    loopbackServer::state& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    http::request_parser<http::string_body> parser_;
    http::response<http::string_body> response_;
    steady::time_point started_;
    bool responding_ = false;
    bool closed_ = false;
};

bool momentary(const error_code& ec) {
    return ec == asio::error::connection_aborted || ec == asio::error::interrupted || ec == asio::error::would_block ||
           ec == asio::error::try_again;
}

// Shortages that pass as connections close; retrying at once would only spin.
bool exhausted(const error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
           ec == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace

void loopbackServer::state::accept() {
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        // Closing the acceptor completes the pending accept with an error; without this test an
        // ordinary stop would be recorded below as a failure.
        if (stopping) return;
        if (!ec) {
            if (!makeRoom()) {
                waiting.emplace(std::move(socket));
                return;  // connectionEnded resumes
            }
            serve(std::move(socket));
            return accept();
        }
        if (momentary(ec)) return accept();
        if (exhausted(ec)) {
            // Retry once connections have had a moment to release descriptors.
            retryTimer.expires_after(std::chrono::milliseconds(100));
            retryTimer.async_wait([this](error_code e) {
                if (!e && !stopping) accept();
            });
            return;
        }
        failure = support::newError(fmt::format("loopback server stopped accepting connections: {}", ec.message()));
        beginStop();
    });
}

void loopbackServer::state::serve(tcp::socket socket) {
    try {
        std::make_shared<connection>(*this, std::move(socket))->start();
    } catch (const std::exception&) {
        // Out of memory for one connection: drop it and keep serving.
    }
}

// Counts open connections only, since a closed one stays listed until its callback has run. With a
// limit of 16 and 16 open, one is closed, which leaves 15 and a place for the newcomer. New
// connections are appended, so the first match is the oldest. A limit of 0 counts as 1, or no
// request could be served.
bool loopbackServer::state::makeRoom() {
    const auto open = std::ranges::count_if(connections, [](const connection* c) { return !c->closed(); });
    if (static_cast<std::size_t>(open) < std::max<std::size_t>(limits.connections, 1)) return true;
    auto victim = std::ranges::find_if(connections, [](const connection* c) { return c->idle(); });
    if (victim == connections.end()) victim = std::ranges::find_if(connections, [](const connection* c) { return c->reading(); });
    if (victim == connections.end()) return false;
    (*victim)->close();
    return true;
}

void loopbackServer::state::beginStop() {
    if (stopping) return;
    stopping = true;
    error_code ignored;
    acceptor.close(ignored);
    retryTimer.cancel();
    if (waiting) {
        waiting->close(ignored);
        waiting.reset();
    }
    for (connection* c : connections) {
        if (c->idle()) c->close();
    }
    // With no connection left, the grace timer would only keep run() going for its full length.
    if (connections.empty()) return;
    graceTimer.expires_after(limits.shutdownGrace);
    graceTimer.async_wait([this](error_code ec) {
        if (ec) return;
        for (connection* c : connections) c->close();
    });
}

void loopbackServer::state::connectionEnded(connection* c) {
    std::erase(connections, c);
    // The last connection is gone, so the thread need not sit out the grace time.
    if (stopping && connections.empty()) graceTimer.cancel();
    if (waiting && !stopping) {
        // Not from within the ending connection's destructor.
        asio::post(io, [this] {
            // Several connections may end before the posted callbacks run, each posting one. The
            // first takes the waiting socket; the others find it gone and must not start a second
            // chain of accepts. makeRoom() is asked again, since the connection that ended may
            // already have been closed, and so not counted, when the socket was put to wait.
            if (!waiting || stopping || !makeRoom()) return;
            tcp::socket next = std::move(*waiting);
            waiting.reset();
            serve(std::move(next));
            accept();
        });
    }
}

support::result<loopbackServer> loopbackServer::listen(std::string_view host, std::uint16_t port, loopbackHandler handler,
                                                       loopbackEnd onEnd, loopbackLimits limits) {
    auto s = std::make_unique<state>(std::move(handler), std::move(onEnd), limits);
    error_code ec;
    const auto address = asio::ip::make_address_v4(std::string(host), ec);
    if (ec) return support::failure(fmt::format("cannot listen on {}: not an IPv4 address", host));
    const tcp::endpoint endpoint(address, port);
    const auto listenFailure = [&] {
        return support::failure(fmt::format("cannot listen on {}:{}: {}", host, port, ec.message()));
    };
    if (s->acceptor.open(endpoint.protocol(), ec)) return listenFailure();
#ifdef _WIN32
    // Without exclusive use, another program could bind the same port beside us.
    using exclusiveAddressUse = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    if (s->acceptor.set_option(exclusiveAddressUse(true), ec)) return listenFailure();
#else
    // Lets a new listener replace one whose connections linger in TIME_WAIT; a live
    // listener still keeps the port.
    if (s->acceptor.set_option(tcp::acceptor::reuse_address(true), ec)) return listenFailure();
#endif
    if (s->acceptor.bind(endpoint, ec)) return listenFailure();
    if (s->acceptor.listen(asio::socket_base::max_listen_connections, ec)) return listenFailure();
    // Asked back from the socket, because port 0 lets the system choose. Written before the thread
    // starts and not changed later, so port() can read it from other threads.
    s->port = s->acceptor.local_endpoint(ec).port();
    if (ec) return listenFailure();

    // Queued before the thread starts, because run() returns at once when there is no work.
    s->accept();
    state* raw = s.get();
    try {
        s->thread = std::thread([raw] {
            for (;;) {
                try {
                    // Returns normally only when no work is left, which is the end of serving;
                    // after an exception it may be called again without restart().
                    raw->io.run();
                    break;
                } catch (...) {
                    // A handler threw: the failed operation is gone, the rest go on.
                }
            }
            const support::error reason = raw->failure.value_or(support::newError("loopback server stopped"));
            if (raw->onEnd) {
                try {
                    raw->onEnd(reason);
                } catch (...) {
                }
            }
        });
    } catch (const std::system_error& e) {
        return support::failure(fmt::format("cannot serve on {}:{}: {}", host, port, e.what()));
    }
    return loopbackServer(std::move(s));
}

loopbackServer::loopbackServer(std::unique_ptr<state> s) : state_(std::move(s)) {}
loopbackServer::loopbackServer(loopbackServer&&) noexcept = default;

loopbackServer& loopbackServer::operator=(loopbackServer&& other) noexcept {
    if (this != &other) {
        // The current thread has to be joined before its state is replaced, as destroying a
        // joinable std::thread ends the program.
        stop();
        state_ = std::move(other.state_);
    }
    return *this;
}

loopbackServer::~loopbackServer() { stop(); }

std::uint16_t loopbackServer::port() const noexcept { return state_ ? state_->port : 0; }

// Repeated calls, and calls on a moved-from server, return at once. If serving has already ended
// by itself, the posted callback never runs, but the join is still needed before the thread object
// is destroyed.
void loopbackServer::stop() {
    if (!state_ || !state_->thread.joinable()) return;
    state* raw = state_.get();
    asio::post(raw->io, [raw] { raw->beginStop(); });
    state_->thread.join();
}

}  // namespace brevanta::net
