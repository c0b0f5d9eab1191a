/*
 * Serves HTTPS on loopback from one io_context shared by a small pool of threads. start() loads
 * the key pair, binds the port and queues the first accept; an accepted socket becomes a session
 * on its own strand, so its handlers do not overlap and its fields need no lock. A session cycles
 * through reading, the request handler, header block and body, or leaves that cycle for a refusal,
 * a scripted fault or a WebSocket conversation. Pending handlers own the session by shared_ptr,
 * the registry only watches it, and stop() closes what is still alive before joining the threads.
 */
#include "server/https_server.hpp"

#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "server/gzip.hpp"

namespace brevanta::sandbox {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Upper bound of one body write. The idle deadline is renewed for each piece, so a slow client has
// to take 64 KiB per idleTimeout, not the whole body.
constexpr std::size_t writeChunk = 64 * 1024;
// A client of these servers sends little: a subscription, a few control messages.
constexpr std::size_t webSocketMessageLimit = 64 * 1024;
constexpr std::chrono::seconds lingerTime{2};

// Beast answers an unlisted code with a placeholder in angle brackets, which is swapped for a
// plain word: 404 gives "Not Found", 299 gives "Unknown".
std::string reasonPhrase(int status) {
    const auto known = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
    return known == "<unknown-status>" ? std::string("Unknown") : std::string(known);
}

// Tells a malformed request, which deserves a 400, from a peer that left. Both come from Beast's
// HTTP error category, so the two codes for a connection ending between or inside messages are
// taken out by hand. Limit errors share the category too, so onRequest tests for them first.
bool isParseError(const beast::error_code& ec) {
    return ec.category() == http::make_error_code(http::error::bad_method).category() && ec != http::error::end_of_stream &&
           ec != http::error::partial_message;
}

int selectHTTP11(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* offered,
                 unsigned int offeredLength, void*) {
    // ALPN wire form: a length byte, 8, then the eight characters of the name. It is static
    // because the chosen pointer handed back to OpenSSL points into this array after the callback
    // has returned.
    static constexpr unsigned char ours[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    unsigned char* chosen = nullptr;
    if (SSL_select_next_proto(&chosen, outLength, ours, sizeof ours, offered, offeredLength) != OPENSSL_NPN_NEGOTIATED) {
        // With no common protocol, say a client offering only h2, the handshake goes on without an
        // ALPN answer instead of failing.
        return SSL_TLSEXT_ERR_NOACK;
    }
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

class session;

// The live connections, so that stop() can close them.
class sessionRegistry {
public:
    // False once the server is stopping: the connection must not start.
    bool add(const std::shared_ptr<session>& s) {
        std::scoped_lock lock(mutex_);
        if (stopping_) return false;
        // Ended sessions leave expired entries behind; pruning on each add keeps the list near the
        // number of live connections.
        std::erase_if(sessions_, [](const auto& weak) { return weak.expired(); });
        sessions_.push_back(s);
        return true;
    }
    // Sets the flag and takes the list under one lock, so a connection racing with stop() is
    // either in the returned list or turned away by add(). The caller gets owning pointers, which
    // keep each session alive until its shutdown has been posted.
    std::vector<std::shared_ptr<session>> closeAll() {
        std::scoped_lock lock(mutex_);
        stopping_ = true;
        std::vector<std::shared_ptr<session>> live;
        for (const auto& weak : sessions_) {
            if (auto s = weak.lock()) live.push_back(std::move(s));
        }
        sessions_.clear();
        return live;
    }

private:
    // add() runs on the acceptor's strand and closeAll() on whichever thread calls stop().
    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::weak_ptr<session>> sessions_;
};

// One connection from handshake to close. Each asynchronous step captures shared_from_this(), so
// the object lives exactly as long as something is pending or another owner holds it; it must
// therefore be created through make_shared. Everything after start() and shutdownNow() runs on the
// stream's strand.
class session : public std::enable_shared_from_this<session> {
public:
    session(tcp::socket socket, ssl::context& tls, const serverSettings& settings)
        : stream_(std::move(socket), tls), timer_(stream_.get_executor()), settings_(settings) {}

    // Moves onto the strand before touching the stream. If a shutdownNow() gets there first,
    // handshake() sees closed_ and does nothing.
    void start() {
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->handshake(); });
    }
    void shutdownNow() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] { self->closeNow(); });
    }

private:
    beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

    void handshake() {
        if (closed_) return;
        lowest().expires_after(settings_.idleTimeout);
        stream_.async_handshake(ssl::stream_base::server, [self = shared_from_this()](const beast::error_code& ec) {
            if (ec) return self->closeNow();
            self->readRequest();
        });
    }

    void readRequest() {
        if (closed_) return;
        // A Beast parser handles a single message, so each request gets a new one. buffer_ is kept
        // across requests, since it may already hold the start of the next.
        parser_.emplace();
        // Beast takes a 32-bit header limit; a larger setting is clamped, as a plain cast would
        // wrap it to a small number.
        parser_->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(settings_.headerLimit, UINT32_MAX)));
        parser_->body_limit(settings_.bodyLimit);
        lowest().expires_after(settings_.idleTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](const beast::error_code& ec, std::size_t) { self->onRequest(ec); });
    }

    void onRequest(const beast::error_code& ec) {
        if (closed_) return;
        if (ec == http::error::header_limit) return refuse(431, "request header block too large\n");
        if (ec == http::error::body_limit) return refuse(413, "request body too large\n");
        if (isParseError(ec)) return refuse(400, "malformed request\n");
        // What is left is a peer that went away, a timeout or a transport error: nobody to answer.
        if (ec) return closeNow();

        auto& message = parser_->get();
        serverRequest request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        for (const auto& field : message) request.headers.add(std::string(field.name_string()), std::string(field.value()));
        // Only the body is moved out. The header fields are copied, because upgrade() reads the
        // same parsed message again.
        request.body = std::move(message.body());
        keepAlive_ = message.keep_alive();
        headOnly_ = message.method() == http::verb::head;

        serverResponse response;
        try {
            // Runs synchronously on the strand, so a slow handler holds up one pool thread as well
            // as this connection.
            response = settings_.handler(request);
        } catch (const std::exception&) {
            response = serverResponse{};
            response.status = 500;
            response.body = "request handler failed\n";
        }
        respond(std::move(response));
    }

    void refuse(int status, std::string body) {
        serverResponse response;
        response.status = status;
        response.headers.set("Content-Type", "text/plain; charset=utf-8");
        response.body = std::move(body);
        // The rest of the request may still be arriving; don't try to read past it.
        keepAlive_ = false;
        refusing_ = true;
        headOnly_ = false;
        respond(std::move(response));
    }

    // Stores the response in the session, because later writes point into its body, then fixes the
    // sizes and the fate of the connection before the first byte goes out.
    void respond(serverResponse response) {
        response_ = std::move(response);
        // A refusal happens before any request was handled, so it may not turn into an upgrade.
        if (response_.webSocket && !refusing_) return upgrade();
        if (response_.generatedBodySize) {
            bodySize_ = *response_.generatedBodySize;
        } else {
            if (response_.gzip) {
                response_.body = gzipCompress(response_.body);
                response_.headers.set("Content-Encoding", "gzip");
            }
            bodySize_ = response_.body.size();
        }
        const bool cut = response_.ending == responseEnding::stallInBody || response_.ending == responseEnding::closeInBody;
        // bodySize_ is what Content-Length announces, toSend_ what really goes out. With a
        // 1000-byte body, closeInBody and 100 bytes before the ending, the header says 1000 and
        // 100 are sent, so the client sees a truncated body. A limit above the body size sends all
        // of it, and a HEAD request sends none while still announcing 1000.
        toSend_ = headOnly_ ? 0 : cut ? std::min(response_.bodyBytesBeforeEnding, bodySize_) : bodySize_;
        sent_ = 0;
        const std::string connection = response_.headers.get("Connection");
        // The connection can be reused only if the client allows it, the body is sent whole and
        // the handler did not ask for a close.
        keepAlive_ = keepAlive_ && response_.ending == responseEnding::complete && !beast::iequals(connection, "close");

        if (response_.headerDelay.count() <= 0) return sendHeader();
        lowest().expires_never();
        timer_.expires_after(response_.headerDelay);
        timer_.async_wait([self = shared_from_this()](const beast::error_code& ec) {
            // A wait that had already expired when closeNow() cancelled the timer still arrives
            // without an error, hence the second test.
            if (ec || self->closed_) return;
            self->sendHeader();
        });
    }

    void sendHeader() {
        // Tested here and not in respond(), so that a header delay also applies before the
        // connection is dropped.
        if (response_.ending == responseEnding::closeBeforeResponse) return closeNow();
        headerText_ = "HTTP/1.1 " + std::to_string(response_.status) + " " + reasonPhrase(response_.status) + "\r\n";
        for (const auto& [name, value] : response_.headers.entries()) headerText_ += name + ": " + value + "\r\n";
        if (!response_.headers.contains("Content-Length")) headerText_ += "Content-Length: " + std::to_string(bodySize_) + "\r\n";
        if (!keepAlive_ && !response_.headers.contains("Connection")) headerText_ += "Connection: close\r\n";
        headerText_ += "\r\n";
        lowest().expires_after(settings_.idleTimeout);
        // headerText_ is a member because async_write only refers to the bytes; a local string
        // would be gone before the write completes.
        asio::async_write(stream_, asio::buffer(headerText_),
                          [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
                              if (ec) return self->closeNow();
                              self->sendBody();
                          });
    }

    // Sends one piece and calls itself from the completion until sent_ reaches toSend_. A
    // generated body of 200000 bytes goes out as three pieces of 65536 and one of 3392, all read
    // from the start of the same filler.
    void sendBody() {
        if (closed_) return;
        if (sent_ == toSend_) return finish();
        const std::size_t size = std::min(writeChunk, toSend_ - sent_);
        asio::const_buffer piece;
        if (response_.generatedBodySize) {
            // One chunk of filler serves the whole body.
            if (filler_.size() < size) filler_.assign(std::min(writeChunk, bodySize_), response_.fill);
            piece = asio::buffer(filler_.data(), size);
        } else {
            piece = asio::buffer(response_.body.data() + sent_, size);
        }
        lowest().expires_after(settings_.idleTimeout);
        asio::async_write(stream_, piece, [self = shared_from_this(), size](const beast::error_code& ec, std::size_t) {
            if (ec) return self->closeNow();
            self->sent_ += size;
            self->sendBody();
        });
    }

    void finish() {
        // Reached once toSend_ bytes are out, which for a cut body is the point where the fault
        // begins.
        switch (response_.ending) {
            case responseEnding::complete:
                response_ = {};
                // The next response may use another fill byte, and sendBody() refills only when
                // the filler is too short.
                filler_.clear();
                if (keepAlive_) return readRequest();
                if (refusing_) return linger();
                return closeGracefully();
            case responseEnding::stallInBody: return stall();
            case responseEnding::closeInBody:
            case responseEnding::closeBeforeResponse: return closeNow();
        }
    }

    // Lays a WebSocket over the existing TLS stream and answers the parsed request. response_
    // stays in place for the rest of the connection, since it holds the script.
    void upgrade() {
        lowest().expires_never();
        socket_.emplace(stream_);
        // The headers are copied into the decorator, which Beast calls later, while it builds its
        // answer.
        socket_->set_option(websocket::stream_base::decorator([headers = response_.headers](websocket::response_type& answer) {
            for (const auto& [name, value] : headers.entries()) answer.set(name, value);
        }));
        socket_->read_message_max(webSocketMessageLimit);
        lowest().expires_after(settings_.idleTimeout);
        socket_->async_accept(parser_->get(), [self = shared_from_this()](const beast::error_code& ec) {
            if (ec) return self->closeNow();
            // From here a client may stay quiet between messages for as long as the script waits;
            // writes and the closing handshake set deadlines of their own.
            self->lowest().expires_never();
            self->nextStep({});
        });
    }

    // Asks the script what to do and does it, after the step's delay if there is one. Accept and
    // send completions pass an empty text, an await passes the message. The script gets a view of
    // a string that dies with this call, so it must copy what it wants to keep.
    void nextStep(const std::string& received) {
        if (closed_) return;
        webSocketStep step;
        try {
            step = response_.webSocket(received);
        } catch (const std::exception&) {
            return closeNow();
        }
        if (step.delay.count() <= 0) return perform(std::move(step));
        timer_.expires_after(step.delay);
        timer_.async_wait([self = shared_from_this(), step = std::move(step)](const beast::error_code& ec) mutable {
            if (ec || self->closed_) return;
            self->perform(std::move(step));
        });
    }

    void perform(webSocketStep step) {
        if (closed_) return;
        switch (step.what) {
            case webSocketStep::action::send:
                // Held in the session until the write completes; the next step starts only then,
                // so it cannot be overwritten early.
                outgoing_ = std::move(step.text);
                socket_->text(true);
                lowest().expires_after(settings_.idleTimeout);
                socket_->async_write(asio::buffer(outgoing_),
                                     [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
                                         if (ec) return self->closeNow();
                                         self->lowest().expires_never();
                                         self->nextStep({});
                                     });
                return;
            case webSocketStep::action::await:
                // The read appends to the buffer, so the previous message has to go first.
                incoming_.clear();
                socket_->async_read(incoming_, [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
                    if (ec) return self->closeNow();
                    self->nextStep(beast::buffers_to_string(self->incoming_.data()));
                });
                return;
            case webSocketStep::action::stall: return listenOnly();
            case webSocketStep::action::close:
                lowest().expires_after(settings_.idleTimeout);
                socket_->async_close(websocket::close_code::normal,
                                     [self = shared_from_this()](const beast::error_code&) { self->closeNow(); });
                return;
            case webSocketStep::action::drop: return closeNow();
        }
    }

    // Reads and ignores what the client sends, to notice it leave.
    void listenOnly() {
        if (closed_) return;
        incoming_.clear();
        socket_->async_read(incoming_, [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
            if (ec) return self->closeNow();
            self->listenOnly();
        });
    }

    // Holds the connection silent, reading only to notice the peer leave.
    void stall() {
        if (closed_) return;
        lowest().expires_never();
        stream_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
            if (ec) return self->closeNow();
            self->stall();
        });
    }

    // After a refusal the peer may still be sending; closing with its data unread
    // would reset the connection and could destroy the answer before it is read.
    void linger() {
        if (closed_) return;
        // Set on the first pass only. A peer that keeps sending cannot extend it: data arriving
        // after 1.9 seconds leaves 0.1 second for the next read.
        if (!lingerUntil_) lingerUntil_ = std::chrono::steady_clock::now() + lingerTime;
        lowest().expires_at(*lingerUntil_);
        stream_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
            if (ec) return self->closeNow();
            self->linger();
        });
    }

    // Sends the TLS close notification and waits for the peer's, at most idleTimeout, so that the
    // client can tell a finished answer from a cut one. The socket closes whatever the outcome.
    void closeGracefully() {
        lowest().expires_after(settings_.idleTimeout);
        stream_.async_shutdown([self = shared_from_this()](const beast::error_code&) { self->closeNow(); });
    }

    // The single way out of a session, to be called on the strand. Closing the socket makes
    // pending operations complete with an error; their handlers call this again and return at
    // closed_. The session is freed when the last of them lets go.
    void closeNow() {
        if (closed_) return;
        closed_ = true;
        timer_.cancel();
        lowest().close();
    }

    beast::ssl_stream<beast::tcp_stream> stream_;
    // Serves both the header delay and WebSocket step delays, which never wait at the same time.
    asio::steady_timer timer_;
    // Refers to the server's own settings, which outlive the session because the state declares
    // them before the io_context.
    const serverSettings& settings_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    serverResponse response_;
    std::string headerText_;
    std::string filler_;
    // Scratch space for stall() and linger(); its content is never looked at.
    std::array<char, 16 * 1024> drain_{};
    std::size_t bodySize_ = 0;
    std::size_t toSend_ = 0;
    std::size_t sent_ = 0;
    bool keepAlive_ = false;
    bool headOnly_ = false;
    bool refusing_ = false;
    bool closed_ = false;
    std::optional<std::chrono::steady_clock::time_point> lingerUntil_;
    // After an accepted upgrade: the WebSocket over stream_ and its message buffers.
    std::optional<websocket::stream<beast::ssl_stream<beast::tcp_stream>&>> socket_;
    beast::flat_buffer incoming_;
    std::string outgoing_;
};

}  // namespace

// Shared by the server object and its threads. Handlers refer to it by plain pointer or reference,
// so it may be destroyed only after the threads have been joined.
struct httpsServer::state {
    explicit state(serverSettings s) : settings(std::move(s)), acceptor(asio::make_strand(ioc)) {}

    // Declared so that connections (owned by pending handlers in ioc) go before the
    // TLS context and the settings they use.
    serverSettings settings;
    ssl::context tls{ssl::context::tls_server};
    asio::io_context ioc;
    tcp::acceptor acceptor;
    std::uint16_t port = 0;
    sessionRegistry sessions;
    std::vector<std::thread> threads;
    std::once_flag stopOnce;

    void accept() {
        // The new socket is bound to a strand of its own, which the session then uses for all its
        // work.
        acceptor.async_accept(asio::make_strand(ioc), [this](const beast::error_code& ec, tcp::socket socket) {
            // The acceptor was closed by stop(), so the loop ends here. Other errors concern one
            // connection attempt and accepting continues.
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
            if (!ec) {
                // Header block and body go out as separate writes; without this the
                // second waits for the peer's delayed acknowledgement.
                beast::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                auto connection = std::make_shared<session>(std::move(socket), tls, settings);
                // When add() refuses, the last pointer goes out of scope and the socket closes
                // unused.
                if (sessions.add(connection)) connection->start();
            }
            accept();
        });
    }
};

support::result<std::unique_ptr<httpsServer>> httpsServer::start(serverSettings settings) {
    if (!settings.handler) return support::failure("the server needs a request handler");
    // The settings move to their final place first, since the TLS setup below and later the
    // sessions read them from there.
    auto s = std::make_unique<state>(std::move(settings));

    beast::error_code ec;
    s->tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3, ec);
    s->tls.use_certificate_chain(asio::buffer(s->settings.certificate), ec);
    if (ec) return support::failure("could not use the server certificate: " + ec.message());
    // Loaded after the certificate, because OpenSSL then also rejects a key that does not belong
    // to it.
    s->tls.use_private_key(asio::buffer(s->settings.privateKey), ssl::context::pem, ec);
    if (ec) return support::failure("could not use the server key: " + ec.message());
    SSL_CTX* ctx = s->tls.native_handle();
    if (s->settings.versions == tlsVersions::legacyOnly) {
        // TLS 1.1 needs SHA-1, which the default security level forbids.
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
        SSL_CTX_set_min_proto_version(ctx, TLS1_1_VERSION);
        SSL_CTX_set_max_proto_version(ctx, TLS1_1_VERSION);
    } else {
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    }
    SSL_CTX_set_alpn_select_cb(ctx, selectHTTP11, nullptr);

    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), s->settings.port);
    const auto listenFailure = [&](const beast::error_code& e) {
        return support::failure("could not listen on 127.0.0.1:" + std::to_string(s->settings.port) + ": " + e.message());
    };
    if (s->acceptor.open(endpoint.protocol(), ec); ec) return listenFailure(ec);
    // Lets a restarted server bind a fixed port while old connections on it are still in
    // TIME_WAIT.
    if (s->acceptor.set_option(asio::socket_base::reuse_address(true), ec); ec) return listenFailure(ec);
    if (s->acceptor.bind(endpoint, ec); ec) return listenFailure(ec);
    if (s->acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) return listenFailure(ec);
    // With port 0 the system picks one, so the real number is read back from the socket. It is
    // stored before the threads start and not changed afterwards.
    s->port = s->acceptor.local_endpoint(ec).port();
    if (ec) return listenFailure(ec);

    // Has to come before the threads: run() returns at once when the io_context has nothing
    // pending.
    s->accept();
    const std::size_t threads = std::max<std::size_t>(1, s->settings.threads);
    s->threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        s->threads.emplace_back([&ioc = s->ioc] {
            // A handler that throws must not take the server down with it.
            while (true) {
                try {
                    ioc.run();
                    // run() comes back normally only when no work is left, which is the case after
                    // stop() has closed the acceptor and the sessions have ended.
                    return;
                } catch (const std::exception&) {
                }
            }
        });
    }
    return std::unique_ptr<httpsServer>(new httpsServer(std::move(s)));
}

httpsServer::httpsServer(std::unique_ptr<state> s) : state_(std::move(s)) {}

httpsServer::~httpsServer() { stop(); }

std::uint16_t httpsServer::port() const noexcept { return state_->port; }

std::string httpsServer::origin() const { return "https://127.0.0.1:" + std::to_string(state_->port); }

// Nothing cancels the io_context itself. Closing the acceptor and the sessions takes away its
// work, run() returns in each thread and the joins finish. A second caller arriving meanwhile
// waits in call_once until the first is done.
void httpsServer::stop() {
    state& s = *state_;
    std::call_once(s.stopOnce, [&s] {
        // The acceptor is not thread-safe, so it is closed on the strand where its accept handler
        // runs.
        asio::post(s.acceptor.get_executor(), [&s] {
            beast::error_code ignored;
            s.acceptor.close(ignored);
        });
        for (const auto& connection : s.sessions.closeAll()) connection->shutdownNow();
        for (auto& thread : s.threads) thread.join();
    });
}

}  // namespace brevanta::sandbox
