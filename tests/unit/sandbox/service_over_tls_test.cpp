// The sandbox service behind the TLS server, reached the way the program reaches it,
// and only on the loopback interface.
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "net/http_client.hpp"
#include "server/certificates.hpp"
#include "server/https_server.hpp"
#include "service_fixture.hpp"

namespace brevanta::sandbox {
namespace {

// Starts an HTTPS server on freshly made certificates and calls it through the program's own HTTP
// client, so a request crosses TLS and the network stack before its handler passes it to the
// service in the fixture. The client is given the CA certificate that goes with the server's. The
// service's log lines are read back from the fixture. One test leaves the client aside and opens
// plain TCP sockets to find out where the port answers.
class SandboxOverTLS : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = createCertificates();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // missing server or client.
        ASSERT_TRUE(made.has_value());
        material = *made;
        serverSettings s;
        s.certificate = material.serverCertificate;
        s.privateKey = material.serverKey;
        s.handler = [this](const serverRequest& r) { return f.svc->api(r); };
        auto started = httpsServer::start(std::move(s));
        ASSERT_TRUE(started.has_value()) << started.error().message();
        server = std::move(*started);
        net::clientSettings trust;
        trust.caCertificates.push_back(material.caCertificate);
        client = net::newHTTPClient(std::move(trust));
    }

    support::result<net::httpResponse> get(const std::string& target, const std::string& key) {
        net::httpRequest request;
        request.url = server->origin() + target;
        request.headers.set("Accept", "application/json, application/problem+json");
        if (!key.empty()) request.headers.set("X-API-Key", key);
        // The callback allows 8 MiB (8388608 bytes) whatever integer it is given; the oversized
        // test relies on this limit.
        return client->send(support::backgroundContext(), request, [](int) { return std::size_t{8 * 1024 * 1024}; });
    }

    // Declared before the server and so destroyed after it: the server's handler reaches the
    // service through this member.
    serviceFixture f;
    tlsMaterial material;
    std::unique_ptr<httpsServer> server;
    std::shared_ptr<net::httpClient> client;
};

TEST_F(SandboxOverTLS, AnswersOverTLSAndLogsWithoutTheKeyOrTheQuery) {
    const auto r = get("/v1/odds?sport=football&bookmakers=pinnacle&limit=3", std::string(demoKey));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->headers.get("Content-Type"), "application/json");
    EXPECT_TRUE(r->bodyComplete);
    EXPECT_TRUE(support::json::isValid(r->body->view()));
    EXPECT_FALSE(r->headers.get("X-Request-ID").empty());

    const auto refused = get("/v1/account", "bvk_nobody");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(refused->headers.get("Content-Type"), "application/problem+json");

    // Two calls, two lines. The count comes first because the loop below would pass on an empty
    // log.
    ASSERT_EQ(f.logs.size(), 2U);
    for (const auto& line : f.logs) {
        EXPECT_EQ(line.find("bvk_"), std::string::npos) << line;
        EXPECT_EQ(line.find('?'), std::string::npos) << line;
    }
}

TEST_F(SandboxOverTLS, ADroppedConnectionAndAnOversizedBodyReachTheClientAsSuch) {
    const auto dropped = get("/v1/fixtures", "bvk_test_fault_dropped");
    EXPECT_FALSE(dropped.has_value());
    const auto oversized = get("/v1/fixtures", "bvk_test_fault_oversized");
    ASSERT_TRUE(oversized.has_value());
    EXPECT_FALSE(oversized->bodyComplete) << "more than the 8 MiB limit arrived";
}

// Every IPv4 address of this machine that is not loopback.
std::vector<boost::asio::ip::address_v4> otherAddresses() {
    std::vector<boost::asio::ip::address_v4> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return found;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // An interface may have no address, and only an AF_INET entry may be read as a
        // sockaddr_in.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        const boost::asio::ip::address_v4 address(ntohl(in->sin_addr.s_addr));
        if (!address.is_loopback()) found.push_back(address);
    }
    ::freeifaddrs(list);
    return found;
}

TEST_F(SandboxOverTLS, ListensOnLoopbackOnly) {
    namespace ip = boost::asio::ip;
    boost::asio::io_context io;
    ip::tcp::socket loopback(io);
    boost::system::error_code ec;
    // Proves that the port is open, so that a failed connection further down says something about
    // the address.
    loopback.connect({ip::address_v4::loopback(), server->port()}, ec);
    EXPECT_FALSE(ec) << ec.message();

    const auto others = otherAddresses();
    if (others.empty()) GTEST_SKIP() << "this machine has no other IPv4 address to try";
    for (const auto& address : others) {
        ip::tcp::socket outside(io);
        outside.connect({address, server->port()}, ec);
        EXPECT_TRUE(ec) << "the port answered on " << address.to_string();
    }
}

}  // namespace
}  // namespace brevanta::sandbox
