/*
 * Serves scripted bytes over TLS from one background thread that runs the asynchronous steps. The
 * constructor prepares the context, a default 404 responder and the listening socket, then starts
 * the thread. Each accepted socket becomes a connection with its own copies of the current context
 * and responder; it shakes hands, reads one request head, asks the responder for an answer and
 * writes it piece by piece. The mutex covers those two replaceable members, set by the test's
 * thread and copied by the server's.
 */
#include "harness/raw_tls_server.hpp"

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace brevanta::testing {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

std::shared_ptr<ssl::context> tlsContext(const sandbox::tlsMaterial& material) {
    auto tls = std::make_shared<ssl::context>(ssl::context::tls_server);
    tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3);
    tls->use_certificate_chain(asio::buffer(material.serverCertificate));
    tls->use_private_key(asio::buffer(material.serverKey), ssl::context::pem);
    return tls;
}

// No list owns a connection: the handler of its pending step does. When a step fails and queues
// nothing more, the last reference goes and the socket closes.
class connection : public std::enable_shared_from_this<connection> {
public:
    connection(tcp::socket socket, std::shared_ptr<ssl::context> tls, rawResponder responder)
        : tls_(std::move(tls)),
          stream_(std::move(socket), *tls_),
          timer_(stream_.get_executor()),
          responder_(std::move(responder)) {}

    void start() {
        stream_.async_handshake(ssl::stream_base::server, [self = shared_from_this()](error_code ec) {
            if (!ec) self->readHead();
        });
    }

private:
    void readHead() {
        // A read may run past the blank line, so `head_` can also hold the first bytes of a body,
        // and the responder is handed those too.
        asio::async_read_until(stream_, asio::dynamic_buffer(head_), "\r\n\r\n",
                               [self = shared_from_this()](error_code ec, std::size_t) {
                                   if (ec) return;
                                   // Kept in a member because the writes point into its bytes
                                   // until they complete. The responder runs on the server's one
                                   // thread, so one that blocks stalls the other connections.
                                   self->answer_ = self->responder_(self->head_);
                                   self->write(0, 0);
                               });
    }

    // Piece `index`, the `repeat`th time.
    void write(std::size_t index, std::size_t repeat) {
        if (index >= answer_.pieces.size()) return finish();
        const auto next = [self = shared_from_this(), index, repeat](error_code ec, std::size_t) {
            if (ec) return;
            // With `times` 3, `repeat` runs 0, 1, 2 and the same buffer goes out three times
            // without a pause; 0 still writes once, as the check follows the write.
            if (repeat + 1 < self->answer_.pieces[index].times) return self->write(index, repeat + 1);
            self->afterPause(index + 1);
        };
        asio::async_write(stream_, asio::buffer(answer_.pieces[index].bytes), next);
    }

    void afterPause(std::size_t index) {
        // The end of the list skips the pause: two pieces and 50 ms give piece 0, a wait, piece 1
        // and then finish() at once.
        if (index >= answer_.pieces.size() || answer_.pause.count() == 0) return write(index, 0);
        timer_.expires_after(answer_.pause);
        timer_.async_wait([self = shared_from_this(), index](error_code ec) {
            if (!ec) self->write(index, 0);
        });
    }

    void finish() {
        if (!answer_.holdOpen) {
            stream_.async_shutdown([self = shared_from_this()](error_code) {});
            return;
        }
        // Until the client leaves (or the server stops).
        asio::async_read(stream_, asio::buffer(sink_), [self = shared_from_this()](error_code, std::size_t) {});
    }

    std::shared_ptr<ssl::context> tls_;
    ssl::stream<tcp::socket> stream_;
    asio::steady_timer timer_;
    rawResponder responder_;
    std::string head_;
    rawAnswer answer_;
    std::array<char, 4096> sink_{};
};

}  // namespace

struct rawTLSServer::state {
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    std::mutex mutex;
    std::shared_ptr<ssl::context> tls;
    rawResponder responder;
    std::uint16_t port = 0;
    std::thread thread;

    void accept() {
        acceptor.async_accept([this](error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted) return;
            if (!ec) {
                std::shared_ptr<ssl::context> t;
                rawResponder r;
                {
                    std::scoped_lock lock(mutex);
                    t = tls;
                    r = responder;
                }
                std::make_shared<connection>(std::move(socket), std::move(t), std::move(r))->start();
            }
            accept();
        });
    }
};

rawTLSServer::rawTLSServer(std::uint16_t port, const sandbox::tlsMaterial& material) : state_(std::make_unique<state>()) {
    state_->tls = tlsContext(material);
    state_->responder = [](const std::string&) { return rawAnswer{{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}}; };
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    state_->port = state_->acceptor.local_endpoint().port();
    // Queued before the thread starts, because run() returns at once when it finds no work; each
    // accept then queues the next.
    state_->accept();
    state_->thread = std::thread([s = state_.get()] { s->io.run(); });
}

rawTLSServer::~rawTLSServer() {
    // Makes run() return even with connections pending, so the join can end before the state they
    // use is destroyed.
    state_->io.stop();
    state_->thread.join();
}

std::uint16_t rawTLSServer::port() const { return state_->port; }

std::string rawTLSServer::origin() const { return "https://127.0.0.1:" + std::to_string(port()); }

void rawTLSServer::respond(rawResponder responder) {
    std::scoped_lock lock(state_->mutex);
    state_->responder = std::move(responder);
}

void rawTLSServer::present(const sandbox::tlsMaterial& material) {
    auto tls = tlsContext(material);
    std::scoped_lock lock(state_->mutex);
    state_->tls = std::move(tls);
}

}  // namespace brevanta::testing
