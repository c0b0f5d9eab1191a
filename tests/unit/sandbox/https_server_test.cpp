#include "server/https_server.hpp"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>
#include <thread>

#include "harness/test_server.hpp"
#include "server/certificates.hpp"

namespace brevanta::sandbox {
namespace {

using namespace std::chrono_literals;
using testing::testServer;
using testing::textAnswer;

// A bare TLS connection, for what the HTTPS client can't show: keep-alive, raw
// bytes on the wire, the negotiated application protocol.
class rawConnection {
public:
    rawConnection(std::uint16_t port, const std::string& caPEM)
        : ctx_(SSL_CTX_new(TLS_client_method()), SSL_CTX_free), bio_(nullptr, BIO_free_all) {
        const std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new_mem_buf(caPEM.data(), static_cast<int>(caPEM.size())),
                                                            BIO_free);
        const std::unique_ptr<X509, decltype(&X509_free)> ca(PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr), X509_free);
        X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx_.get()), ca.get());
        SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER, nullptr);
        static constexpr unsigned char protocols[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
        SSL_CTX_set_alpn_protos(ctx_.get(), protocols, sizeof protocols);
        bio_.reset(BIO_new_ssl_connect(ctx_.get()));
        BIO_set_conn_hostname(bio_.get(), ("127.0.0.1:" + std::to_string(port)).c_str());
        connected_ = BIO_do_handshake(bio_.get()) == 1;
        ERR_clear_error();
    }

    bool connected() const { return connected_; }

    std::string protocol() const {
        SSL* ssl = nullptr;
        BIO_get_ssl(bio_.get(), &ssl);
        const unsigned char* chosen = nullptr;
        unsigned int length = 0;
        SSL_get0_alpn_selected(ssl, &chosen, &length);
        return std::string(reinterpret_cast<const char*>(chosen), length);
    }

    void send(const std::string& bytes) { BIO_write(bio_.get(), bytes.data(), static_cast<int>(bytes.size())); }

    // The status line and header fields of the next answer.
    std::string receiveHeader() {
        std::string out;
        char c = 0;
        while (!out.ends_with("\r\n\r\n") && BIO_read(bio_.get(), &c, 1) == 1) out += c;
        ERR_clear_error();
        return out;
    }

    // Everything until the server closes the connection.
    std::string receiveAll() {
        std::string out;
        char buffer[4096];
        int n = 0;
        while ((n = BIO_read(bio_.get(), buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
        ERR_clear_error();
        return out;
    }

private:
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx_;
    std::unique_ptr<BIO, decltype(&BIO_free_all)> bio_;
    bool connected_ = false;
};

std::size_t occurrences(std::string_view text, std::string_view what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

bool acceptsTCP(const std::string& address, std::uint16_t port) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({boost::asio::ip::make_address(address), port}, ec);
    return !ec;
}

support::result<net::httpResponse> send(const testServer& server, net::httpRequest request) {
    return server.client()->send(support::backgroundContext(), request, [](int) { return std::size_t{1 << 21}; });
}

TEST(HTTPSServer, OversizedRequestsAreAnsweredWithTheirStatus) {
    struct capCase {
        const char* name;
        std::size_t headerValue;
        std::size_t body;
        int status;
    };
    const capCase cases[] = {
        {"small", 100, 100, 200},
        {"header block near the cap", 15 * 1024, 0, 200},
        {"header block over the cap", 16 * 1024, 0, 431},
        {"body of exactly the cap", 100, 1024 * 1024, 200},
        {"body over the cap", 100, 1024 * 1024 + 1, 413},
    };
    testServer server;
    server.answer("*",
                  [](const testing::recordedRequest& request) { return textAnswer(200, std::to_string(request.body.size())); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = server.requestCount();
        net::httpRequest request;
        request.method = "POST";
        request.url = server.url("/upload");
        request.headers.set("X-Padding", std::string(c.headerValue, 'h'));
        request.body = std::string(c.body, 'b');
        const auto r = send(server, request);
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(r->status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(r->body->view(), std::to_string(c.body));
            EXPECT_EQ(server.requestCount(), before + 1);
        } else {
            EXPECT_EQ(server.requestCount(), before);  // the handler never saw it
        }
    }
}

TEST(HTTPSServer, ListensOnTheLoopbackAddressOnly) {
    testServer server;
    EXPECT_NE(server.port(), 0);
    EXPECT_EQ(server.origin(), "https://127.0.0.1:" + std::to_string(server.port()));
    EXPECT_TRUE(acceptsTCP("127.0.0.1", server.port()));
    // Another loopback address reaches the same interface: only a bind to 127.0.0.1
    // itself turns it away.
    EXPECT_FALSE(acceptsTCP("127.0.0.2", server.port()));
}

TEST(HTTPSServer, AFixedPortIsUsedAndABusyOneFails) {
    testServer first;
    auto material = createCertificates();
    ASSERT_TRUE(material.has_value()) << material.error().message();
    serverSettings settings;
    settings.port = first.port();
    settings.certificate = material->serverCertificate;
    settings.privateKey = material->serverKey;
    settings.handler = [](const serverRequest&) { return serverResponse{}; };
    const auto busy = httpsServer::start(settings);
    ASSERT_FALSE(busy.has_value());
    EXPECT_NE(busy.error().message().find(std::to_string(first.port())), std::string::npos) << busy.error().message();

    first.stop();
    const auto reused = httpsServer::start(settings);
    ASSERT_TRUE(reused.has_value()) << reused.error().message();
    EXPECT_EQ((*reused)->port(), first.port());
}

TEST(HTTPSServer, KeepsTheConnectionForFurtherRequestsAndSpeaksHTTP11) {
    testServer server;
    server.answer("*", [](const testing::recordedRequest& request) { return textAnswer(200, "for " + request.target); });
    rawConnection connection(server.port(), server.caCertificate());
    ASSERT_TRUE(connection.connected());
    EXPECT_EQ(connection.protocol(), "http/1.1");
    connection.send(
        "GET /first HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        "HEAD /second HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        "GET /third HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const std::string wire = connection.receiveAll();
    EXPECT_EQ(occurrences(wire, "HTTP/1.1 200 OK\r\n"), 3U) << wire;
    EXPECT_NE(wire.find("\r\n\r\nfor /first"), std::string::npos) << wire;
    // A HEAD answer carries the length but no body.
    EXPECT_NE(wire.find("Content-Length: 11\r\n\r\nHTTP/1.1 200 OK"), std::string::npos) << wire;
    EXPECT_EQ(wire.find("for /second"), std::string::npos) << wire;
    EXPECT_TRUE(wire.ends_with("Connection: close\r\n\r\nfor /third")) << wire;
    EXPECT_EQ(server.requestCount(), 3U);
}

TEST(HTTPSServer, AMalformedRequestGets400) {
    testServer server;
    rawConnection connection(server.port(), server.caCertificate());
    ASSERT_TRUE(connection.connected());
    connection.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nthis line has no colon\r\n\r\n");
    const std::string header = connection.receiveHeader();
    EXPECT_TRUE(header.starts_with("HTTP/1.1 400 Bad Request\r\n")) << header;
    EXPECT_NE(header.find("Connection: close\r\n"), std::string::npos) << header;
    EXPECT_EQ(server.requestCount(), 0U);
}

TEST(HTTPSServer, AThrowingHandlerGets500AndTheServerGoesOn) {
    auto material = createCertificates();
    ASSERT_TRUE(material.has_value()) << material.error().message();
    std::atomic<int> calls{0};
    serverSettings settings;
    settings.certificate = material->serverCertificate;
    settings.privateKey = material->serverKey;
    settings.handler = [&calls](const serverRequest&) -> serverResponse {
        if (calls++ == 0) throw std::runtime_error("boom");
        return serverResponse{.body = "fine"};
    };
    auto server = httpsServer::start(settings);
    ASSERT_TRUE(server.has_value()) << server.error().message();
    net::clientSettings trust;
    trust.caCertificates.push_back(material->caCertificate);
    const auto client = net::newHTTPClient(trust);
    net::httpRequest request;
    request.url = (*server)->origin() + "/";
    const auto limit = [](int) { return std::size_t{100}; };
    const auto first = client->send(support::backgroundContext(), request, limit);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_EQ(first->status, 500);
    const auto second = client->send(support::backgroundContext(), request, limit);
    ASSERT_TRUE(second.has_value()) << second.error().message();
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(second->body->view(), "fine");
}

TEST(HTTPSServer, StopFromAnotherThreadEndsStalledConnections) {
    testServer server;
    serverResponse stalled;
    stalled.generatedBodySize = 1000;
    stalled.ending = responseEnding::stallInBody;
    stalled.bodyBytesBeforeEnding = 10;
    server.answer("*", stalled);

    // The deadline only guards against a hang; the stop must end the read first.
    const auto scope = support::withTimeout(support::backgroundContext(), 30s);
    std::jthread stopper([&] {
        if (server.waitForRequests(1, 10s)) std::this_thread::sleep_for(100ms);
        server.stop();
    });
    net::httpRequest request;
    request.url = server.url("/");
    const auto r = server.client()->send(scope.ctx(), request, [](int) { return std::size_t{2000}; });
    stopper.join();
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_FALSE(r->bodyComplete);
    EXPECT_EQ(r->body->size(), 10U);
    EXPECT_FALSE(scope.ctx()->done());
    EXPECT_FALSE(acceptsTCP("127.0.0.1", server.port()));
}

}  // namespace
}  // namespace brevanta::sandbox
