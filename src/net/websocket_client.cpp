/*
 * Opens a TLS WebSocket, directly or through an HTTP proxy, and reads and writes whole messages
 * with blocking calls. open() goes through lookup, connect, optional tunnel, TLS and WebSocket
 * handshake under one deadline. These steps, reads and writes all go through state::run(), which
 * makes an asynchronous operation blocking and ends it on completion, time-out or the end of the
 * caller's context. A failed step marks the connection broken, and later calls fail at once. Calls
 * share one io_context, timer and read buffer, so they must be made one at a time.
 */
#include "net/websocket_client.hpp"

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "support/ascii.hpp"
#include "support/text.hpp"

namespace brevanta::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using clock = std::chrono::steady_clock;

constexpr std::size_t handshakeHeaderLimit = 16 * 1024;
// What a refused handshake may bring before the rest is left unread.
constexpr std::size_t refusalCapture = handshakeHeaderLimit + refusalBodyLimit + 1;
constexpr std::size_t readChunk = 64 * 1024;

struct address {
    std::string host;  // without brackets
    std::string port = "443";
    std::string target = "/";
    // Host and port as the Host field and CONNECT name them.
    std::string authority() const {
        // A host with a colon is taken as an IPv6 address and gets its brackets back: "::1" with
        // port 8443 gives "[::1]:8443".
        const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        return port == "443" ? shown : shown + ":" + port;
    }
    // CONNECT needs the port even when it is 443, so unlike authority() this form does not leave
    // it out.
    std::string tunnelTarget() const {
        const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        return shown + ":" + port;
    }
};

support::result<address> parseAddress(std::string_view url) {
    std::string_view rest;
    for (const std::string_view scheme : {"https://", "wss://"}) {
        if (url.size() >= scheme.size() && support::equalsIgnoringASCIICase(url.substr(0, scheme.size()), scheme)) {
            rest = url.substr(scheme.size());
            break;
        }
    }
    if (rest.empty()) return support::failure("refused to open a WebSocket without TLS: the address is not https or wss");
    address out;
    const auto slash = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos) {
        out.target = std::string(rest.substr(slash));
        if (out.target.front() == '?') out.target.insert(0, "/");
    }
    if (const auto hash = out.target.find('#'); hash != std::string::npos) out.target.resize(hash);
    if (authority.find('@') != std::string_view::npos) return support::failure("the WebSocket address carries user information");
    auto split = splitAuthority(authority, "the WebSocket address");
    if (!split) return std::unexpected(split.error());
    out.host = std::move(split->host);
    if (split->port) out.port = std::to_string(*split->port);
    return out;
}

// A CR or LF would end the field early and start another one, and a colon would end the name
// early, so none of them may reach the request.
bool wellFormedField(std::string_view name, std::string_view value) {
    return !name.empty() && name.find_first_of(":\r\n") == std::string_view::npos &&
           value.find_first_of("\r\n") == std::string_view::npos;
}

support::secret basicCredentials(const proxyServer& proxy) {
    support::secret plain;
    plain.append(proxy.user).append(":").append(proxy.password.view());
    support::secret encoded;
    // Base64 makes 4 characters of every 3 bytes begun, and EVP_EncodeBlock adds a terminating
    // NUL, hence the + 1. "a:b" has 3 bytes: 4 * (5 / 3) + 1 = 5, and resizing to the returned
    // length of 4 drops the NUL again.
    encoded.resize(4 * ((plain.size() + 2) / 3) + 1);
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                       reinterpret_cast<const unsigned char*>(plain.c_str()), static_cast<int>(plain.size()));
    encoded.resize(static_cast<std::size_t>(std::max(length, 0)));
    return encoded;
}

// The layer under the WebSocket: passes everything through, but while the handshake
// runs it keeps a copy of what arrives, and stops the read once that passes
// `refusalCapture`, so that a refusal's status, fields and the start of its body can
// be read however long the body is. Its teardown drops the connection: this client
// never waits for a closing handshake.
template <class Next>
class recordingStream {
public:
    using executor_type = typename Next::executor_type;

    template <class... Args>
    explicit recordingStream(Args&&... args) : next_(std::forward<Args>(args)...) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    Next& next_layer() noexcept { return next_; }
    const Next& next_layer() const noexcept { return next_; }

    // The string belongs to the caller and has to outlive the recording, which a null pointer
    // ends.
    void record(std::string* into) noexcept { record_ = into; }

    template <class Buffers, class Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler) {
        if (record_ == nullptr) {
            next_.async_read_some(buffers, std::forward<Handler>(handler));
            return;
        }
        next_.async_read_some(
            buffers, [this, buffers, handler = std::forward<Handler>(handler)](beast::error_code ec, std::size_t n) mutable {
                if (record_ != nullptr) {
                    std::string piece(n, '\0');
                    asio::buffer_copy(asio::buffer(piece), buffers, n);
                    record_->append(piece);
                    // Reporting an error with no bytes makes the handshake above stop reading. The
                    // copy is cut to exactly refusalCapture and stays available to readRefusal().
                    if (record_->size() > refusalCapture) {
                        record_->resize(refusalCapture);
                        ec = http::error::body_limit;
                        n = 0;
                    }
                }
                handler(ec, n);
            });
    }

    template <class Buffers, class Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler) {
        next_.async_write_some(buffers, std::forward<Handler>(handler));
    }

private:
    Next next_;
    std::string* record_ = nullptr;
};

// The WebSocket stream finds these two functions by argument-dependent lookup and calls them to
// end the layer below it. Closing the socket directly skips TLS's own closing exchange.
template <class Next>
void teardown(beast::role_type, recordingStream<Next>& stream, beast::error_code& ec) {
    beast::get_lowest_layer(stream).close(ec);
}

template <class Next, class Handler>
void async_teardown(beast::role_type, recordingStream<Next>& stream, Handler&& handler) {
    beast::error_code ec;
    beast::get_lowest_layer(stream).close(ec);
    // Posted, because a completion handler must not be called from within the function that starts
    // the operation.
    asio::post(stream.get_executor(), [handler = std::forward<Handler>(handler), ec]() mutable { handler(ec); });
}

using tlsStream = ssl::stream<tcp::socket>;
using socketStream = websocket::stream<recordingStream<tlsStream>>;

// The status, fields and body start of a refused handshake, from what was recorded.
std::optional<handshakeRefused> readRefusal(const std::string& recorded, bool complete) {
    http::response_parser<http::string_body> parser;
    parser.eager(true);
    parser.header_limit(static_cast<std::uint32_t>(handshakeHeaderLimit));
    // The recorded text is already bounded, and a limit here would turn a long announced body into
    // an error instead of a usable beginning.
    parser.body_limit(boost::none);
    beast::error_code ec;
    std::size_t used = 0;
    while (used < recorded.size() && !parser.is_done()) {
        const std::size_t n = parser.put(asio::buffer(recorded.data() + used, recorded.size() - used), ec);
        used += n;
        if (ec == http::error::need_more) break;
        if (ec || n == 0) break;
    }
    // A body without a stated length ends with the connection. put_eof() tells the parser so, but
    // only if the answer really came to its end; a recording cut short keeps its partial body.
    if (complete && !parser.is_done() && parser.is_header_done()) parser.put_eof(ec);
    if (!parser.is_header_done()) return std::nullopt;
    const auto& message = parser.get();
    handshakeRefused refusal;
    refusal.status = static_cast<int>(message.result_int());
    for (const auto& field : message) refusal.headers.add(std::string(field.name_string()), std::string(field.value()));
    // One byte beyond the limit is kept, so a longer body can be told from one that just fits.
    refusal.body = message.body().substr(0, refusalBodyLimit + 1);
    return refusal;
}

// Drops the connection from a context callback, which may run on another thread and
// after the socket is gone.
class dropSignal {
public:
    explicit dropSignal(asio::io_context& ioc, std::function<void()> drop) : ioc_(&ioc), drop_(std::move(drop)) {}
    // Posting moves the drop onto the thread inside run(), so this callback does not touch the
    // socket from a second thread. The lock is held over the post, so disarm() cannot return while
    // the io_context is still in use here.
    void fire() {
        std::scoped_lock lock(mutex_);
        if (ioc_ != nullptr) asio::post(*ioc_, drop_);
    }
    void disarm() {
        std::scoped_lock lock(mutex_);
        ioc_ = nullptr;
    }

private:
    std::mutex mutex_;
    asio::io_context* ioc_;
    std::function<void()> drop_;
};

enum class ending : std::uint8_t { done, failed, timedOut, ended };

}  // namespace

std::string handshakeRefused::message() const { return "WebSocket handshake refused with HTTP " + std::to_string(status); }

struct webSocket::state {
    asio::io_context ioc{1};
    ssl::context tls{ssl::context::tls_client};
    std::optional<socketStream> ws;
    asio::steady_timer timer{ioc};
    std::shared_ptr<dropSignal> dropper;
    std::string subprotocol;
    std::size_t readLimit = 16 * 1024 * 1024;
    // A name lookup in progress, which closing the socket would not end.
    tcp::resolver* resolving = nullptr;
    // Set by the first failure, time-out or close() and not cleared, since a stream cut off within
    // a frame cannot be picked up again.
    bool broken = false;
    std::array<char, readChunk> chunk{};

    state() {
        dropper = std::make_shared<dropSignal>(ioc, [this] { drop(); });
    }
    ~state() {
        // Disarmed first, so that a late callback cannot post to an io_context that is being
        // destroyed.
        dropper->disarm();
        drop();
    }

    tcp::socket& socket() { return beast::get_lowest_layer(*ws); }

    // Cancels a lookup and closes the socket, which makes the pending operation complete with an
    // error. It can be repeated, as the socket's errors are ignored.
    void drop() noexcept {
        if (resolving != nullptr) resolving->cancel();
        if (!ws) return;
        beast::error_code ignored;
        socket().shutdown(tcp::socket::shutdown_both, ignored);
        socket().close(ignored);
    }

    // Runs the operation `start` begins until it completes, the deadline passes or the
    // context ends; the last two drop the connection.
    template <class Start>
    ending run(const support::contextRef& ctx, clock::time_point deadline, beast::error_code& result, Start&& start) {
        if (broken) {
            result = asio::error::not_connected;
            return ending::failed;
        }
        if (ctx->done()) {
            broken = true;
            drop();
            return ending::ended;
        }
        // These locals are captured by reference. That holds because ioc.run() returns only after
        // both the operation's and the timer's callbacks have run.
        bool finished = false;
        bool timedOut = false;
        // An io_context that ran out of work counts as stopped, and without restart() the next
        // run() would return at once.
        ioc.restart();
        timer.expires_at(deadline);
        timer.async_wait([this, &finished, &timedOut](const beast::error_code& ec) {
            // The timer may have expired just as the operation finished, too late for cancel() to
            // withdraw its callback; finished covers that case.
            if (ec || finished) return;
            timedOut = true;
            drop();
        });
        start([this, &finished, &result](const beast::error_code& ec) {
            finished = true;
            result = ec;
            // Otherwise run() would wait for the deadline after every operation.
            timer.cancel();
        });
        auto registration = ctx->onDone([signal = dropper] { signal->fire(); });
        ioc.run();
        registration.release();
        // Tested in this order because a drop makes the operation fail too: its result would say
        // only that it was aborted, not why. A context that has ended wins even over an operation
        // that succeeded.
        if (ctx->done()) {
            broken = true;
            drop();
            return ending::ended;
        }
        if (timedOut) {
            broken = true;
            return ending::timedOut;
        }
        if (result) {
            broken = true;
            drop();
            return ending::failed;
        }
        return ending::done;
    }
};

namespace {

support::error endedError(const support::contextRef& ctx, std::string_view what) {
    return support::wrap(ctx->err().value_or(support::canceled()), what);
}

support::error describe(ending how, const beast::error_code& ec, std::string_view what) {
    if (how == ending::timedOut) return support::newError(std::string(what) + ": timed out");
    return support::newError(std::string(what) + ": " + support::terminalText(ec.message()));
}

}  // namespace

webSocket::webSocket(std::unique_ptr<state> s) : state_(std::move(s)) {}

webSocket::~webSocket() = default;

const std::string& webSocket::subprotocol() const noexcept { return state_->subprotocol; }

void webSocket::setReadLimit(std::size_t bytes) noexcept { state_->readLimit = bytes; }

// Closes the socket on the caller's own thread, without a closing handshake; later reads and
// writes return an error.
void webSocket::close() noexcept {
    state_->broken = true;
    state_->drop();
}

// The checks of the address, header fields and proxy settings come first, so a bad one fails
// before anything touches the network. The state is owned locally until the end, and each early
// return destroys it and with it the socket.
support::result<std::unique_ptr<webSocket>> webSocket::open(const support::contextRef& ctx, const httpClient& client,
                                                            const webSocketRequest& request) {
    const auto target = parseAddress(request.url);
    if (!target) return std::unexpected(target.error());
    for (const auto& [name, value] : request.headers.entries()) {
        if (!wellFormedField(name, value)) return support::failure("invalid handshake header field");
    }
    for (const auto& [name, value] : request.headers.secretEntries()) {
        if (!wellFormedField(name, value.view())) return support::failure("invalid handshake header field");
    }
    if (!wellFormedField("Sec-WebSocket-Protocol", request.subprotocol)) return support::failure("invalid subprotocol");

    const environment getenv = request.getenv ? request.getenv : [](std::string_view name) {
        const char* value = std::getenv(std::string(name).c_str());
        return value == nullptr ? std::string() : std::string(value);
    };
    auto proxy = proxyFor(target->host, getenv);
    if (!proxy) return std::unexpected(proxy.error());

    auto s = std::make_unique<state>();
    // The context is set up before ws is built, because an SSL object takes its settings from the
    // context at the moment it is created.
    SSL_CTX* tls = s->tls.native_handle();
    SSL_CTX_set_min_proto_version(tls, TLS1_2_VERSION);
    if (auto trusted = client.trustAnchors(tls); !trusted) return std::unexpected(trusted.error());
    s->tls.set_verify_mode(ssl::verify_peer);
    s->ws.emplace(s->ioc, s->tls);
    tlsStream& secured = s->ws->next_layer().next_layer();
    // Verifying the chain alone would accept a valid certificate of another host; this ties it to
    // the name. It is the target's name even behind a proxy.
    secured.set_verify_callback(ssl::host_name_verification(target->host));
    beast::error_code ignored;
    (void)asio::ip::make_address(target->host, ignored);
    // SNI carries host names only, so an IP address is not sent.
    const bool literal = !ignored;
    if (!literal && SSL_ctrl(secured.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                             const_cast<char*>(target->host.c_str())) != 1) {
        return support::failure("could not set up the TLS connection");
    }
    // The list is in wire form, each name after its length: 8 for "http/1.1". Offering just that
    // keeps the server from choosing HTTP/2, which the upgrade request below does not speak.
    static constexpr unsigned char alpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    SSL_set_alpn_protos(secured.native_handle(), alpn, sizeof alpn);

    // One deadline for all steps: with a timeout of 10 seconds and 4 spent on the lookup, 6 remain
    // for the rest.
    const auto deadline = clock::now() + request.timeout;
    state& st = *s;
    beast::error_code ec;

    // The connection: to the proxy when one applies, else to the host itself.
    const std::string connectHost = *proxy ? (*proxy)->host : target->host;
    const std::string connectPort = *proxy ? std::to_string((*proxy)->port) : target->port;
    tcp::resolver resolver(st.ioc);
    tcp::resolver::results_type endpoints;
    st.resolving = &resolver;
    ending how = st.run(ctx, deadline, ec, [&](auto done) {
        resolver.async_resolve(connectHost, connectPort,
                               [&endpoints, done](const beast::error_code& e, tcp::resolver::results_type found) {
                                   endpoints = std::move(found);
                                   done(e);
                               });
    });
    // The resolver is a local of this function, so the pointer must not stay behind.
    st.resolving = nullptr;
    if (how == ending::ended) return std::unexpected(endedError(ctx, "WebSocket connection ended"));
    if (how != ending::done) return std::unexpected(describe(how, ec, "could not resolve " + support::terminalText(connectHost)));

    how = st.run(ctx, deadline, ec, [&](auto done) {
        asio::async_connect(st.socket(), endpoints, [done](const beast::error_code& e, const tcp::endpoint&) { done(e); });
    });
    if (how == ending::ended) return std::unexpected(endedError(ctx, "WebSocket connection ended"));
    if (how != ending::done)
        return std::unexpected(describe(how, ec, "could not connect to " + support::terminalText(connectHost)));
    st.socket().set_option(tcp::no_delay(true), ignored);

    if (*proxy) {
        // Ask the proxy for a tunnel to the host, then speak TLS through it.
        support::secret ask;
        ask.append("CONNECT ").append(target->tunnelTarget()).append(" HTTP/1.1\r\nHost: ").append(target->tunnelTarget());
        ask.append("\r\n");
        if (!(*proxy)->user.empty() || !(*proxy)->password.empty()) {
            ask.append("Proxy-Authorization: Basic ").append(basicCredentials(**proxy).view()).append("\r\n");
        }
        ask.append("\r\n");
        how = st.run(ctx, deadline, ec, [&](auto done) {
            asio::async_write(st.socket(), asio::buffer(ask.c_str(), ask.size()),
                              [done](const beast::error_code& e, std::size_t) { done(e); });
        });
        if (how == ending::ended) return std::unexpected(endedError(ctx, "WebSocket connection ended"));
        if (how != ending::done) return std::unexpected(describe(how, ec, "the proxy did not take the tunnel request"));
        beast::flat_buffer buffer;
        http::response_parser<http::empty_body> answer;
        // A successful answer to CONNECT has no body, whatever its fields say; what follows the
        // header belongs to the tunnel.
        answer.skip(true);
        answer.header_limit(static_cast<std::uint32_t>(handshakeHeaderLimit));
        how = st.run(ctx, deadline, ec, [&](auto done) {
            http::async_read_header(st.socket(), buffer, answer, [done](const beast::error_code& e, std::size_t) { done(e); });
        });
        if (how == ending::ended) return std::unexpected(endedError(ctx, "WebSocket connection ended"));
        if (how != ending::done) return std::unexpected(describe(how, ec, "the proxy did not answer the tunnel request"));
        const unsigned status = answer.get().result_int();
        if (status < 200 || status > 299) {
            return support::failure("the proxy refused the tunnel with HTTP " + std::to_string(status));
        }
        // Bytes read past the header would stay in this buffer, where the TLS layer, reading from
        // the socket, could not get them. In TLS the client speaks first, so none are expected.
        if (buffer.size() != 0) return support::failure("the proxy sent data before the tunnel was open");
    }

    how = st.run(ctx, deadline, ec, [&](auto done) {
        secured.async_handshake(ssl::stream_base::client, [done](const beast::error_code& e) { done(e); });
    });
    if (how == ending::ended) return std::unexpected(endedError(ctx, "WebSocket connection ended"));
    if (how != ending::done) return std::unexpected(describe(how, ec, "TLS handshake failed"));

    // Runs during the handshake below, while request is still alive. set() replaces a field of the
    // same name, so a secret entry wins over a plain one, and a subprotocol given in the request
    // over both.
    st.ws->set_option(websocket::stream_base::decorator([&request](websocket::request_type& handshake) {
        for (const auto& [name, value] : request.headers.entries()) handshake.set(name, value);
        for (const auto& [name, value] : request.headers.secretEntries()) {
            handshake.set(name, beast::string_view(value.view().data(), value.size()));
        }
        if (!request.subprotocol.empty()) handshake.set(http::field::sec_websocket_protocol, request.subprotocol);
    }));
    // Messages are bounded here rather than by the WebSocket layer, so that an
    // over-long one ends at once instead of in a closing handshake.
    st.ws->read_message_max(0);
    st.ws->auto_fragment(false);

    std::string recorded;
    st.ws->next_layer().record(&recorded);
    websocket::response_type response;
    how = st.run(ctx, deadline, ec,
                 [&](auto done) { st.ws->async_handshake(response, target->authority(), target->target, std::move(done)); });
    // Switched off on success and failure alike, before recorded goes out of scope.
    st.ws->next_layer().record(nullptr);
    if (how == ending::ended) return std::unexpected(endedError(ctx, "WebSocket connection ended"));
    if (how == ending::done) {
        st.subprotocol = std::string(response[http::field::sec_websocket_protocol]);
        return std::unique_ptr<webSocket>(new webSocket(std::move(s)));
    }
    if (how == ending::failed) {
        // These errors mean the server's answer had come to its end, so a body without a length
        // counts as whole. Others, such as body_limit from the recording layer, leave it cut
        // short.
        const bool complete = ec == websocket::error::upgrade_declined || ec == http::error::end_of_stream ||
                              ec == asio::error::eof || ec == ssl::error::stream_truncated;
        // A status of 101 is not a refusal: the server agreed to switch, but the handshake failed
        // for another reason, which the plain error below gives.
        if (auto refusal = readRefusal(recorded, complete); refusal && refusal->status != 101) {
            return std::unexpected(support::error(std::make_shared<const handshakeRefused>(std::move(*refusal))));
        }
    }
    return std::unexpected(describe(how, ec, "WebSocket handshake failed"));
}

// The time-out covers the whole message, not each piece. Pieces gather in message until the last
// frame is complete. A failure of any kind loses the connection, so a partly read message is not
// resumed.
support::result<support::json::paddedText> webSocket::read(const support::contextRef& ctx, clock::duration timeout) {
    state& st = *state_;
    support::json::paddedText message;
    bool tooLong = false;
    beast::error_code ec;
    const ending how = st.run(ctx, clock::now() + timeout, ec, [&](auto done) {
        // Reads pieces until the message is whole, or longer than allowed.
        auto next = std::make_shared<std::function<void()>>();
        *next = [&st, &message, &tooLong, done, next]() {
            st.ws->async_read_some(asio::buffer(st.chunk),
                                   [&st, &message, &tooLong, done, next](const beast::error_code& e, std::size_t n) {
                                       // The stored function holds a shared_ptr to itself, so each
                                       // final path clears *next to break the cycle. done is still
                                       // usable then, as this callback has its own copy.
                                       if (e) {
                                           *next = nullptr;
                                           return done(e);
                                       }
                                       message.append(std::string_view(st.chunk.data(), n));
                                       // Tested after appending, so message can pass the limit by
                                       // at most one chunk of 64 KiB. Exactly readLimit bytes are
                                       // allowed.
                                       if (message.size() > st.readLimit) {
                                           tooLong = true;
                                           *next = nullptr;
                                           return done(websocket::error::message_too_big);
                                       }
                                       if (st.ws->is_message_done()) {
                                           *next = nullptr;
                                           return done(beast::error_code{});
                                       }
                                       (*next)();
                                   });
        };
        (*next)();
    });
    if (how == ending::ended) return std::unexpected(endedError(ctx, "WebSocket read ended"));
    if (tooLong) return support::failure("WebSocket message exceeds " + std::to_string(st.readLimit) + " bytes");
    if (how != ending::done) return std::unexpected(describe(how, ec, "WebSocket read failed"));
    return message;
}

// Sends text as one text message. The buffer only refers to the caller's characters, so they have
// to stay valid until run() returns. A write that times out may have sent part of a frame, which
// is why the connection cannot be used afterwards.
support::status webSocket::write(const support::contextRef& ctx, std::string_view text, clock::duration timeout) {
    state& st = *state_;
    beast::error_code ec;
    st.ws->text(true);
    const ending how = st.run(ctx, clock::now() + timeout, ec, [&](auto done) {
        st.ws->async_write(asio::buffer(text.data(), text.size()), [done](const beast::error_code& e, std::size_t) { done(e); });
    });
    if (how == ending::ended) return std::unexpected(endedError(ctx, "WebSocket write ended"));
    if (how != ending::done) return std::unexpected(describe(how, ec, "WebSocket write failed"));
    return {};
}

}  // namespace brevanta::net
