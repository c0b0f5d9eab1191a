// A programmable HTTPS server for tests: answers chosen per path (standing or queued
// one-shot), faults on demand, a record of every request, and its own CA for the
// client under test to trust.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.hpp"
#include "server/certificates.hpp"
#include "server/https_server.hpp"

namespace brevanta::testing {

struct recordedRequest {
    std::string method;
    std::string target;  // path and query as sent
    net::httpHeaders headers;
    std::string body;

    // The target without its query.
    std::string path() const;
};

using answerFunction = std::function<sandbox::serverResponse(const recordedRequest&)>;

// Status, Content-Type "application/json" and the body.
sandbox::serverResponse jsonAnswer(int status, std::string body);
// Status, Content-Type "text/plain; charset=utf-8" and the body.
sandbox::serverResponse textAnswer(int status, std::string body);

struct testServerOptions {
    sandbox::tlsVersions versions = sandbox::tlsVersions::modern;
};

class testServer {
public:
    // Starts at once on an ephemeral port of 127.0.0.1 with a fresh CA; aborts the
    // test program when that is impossible.
    explicit testServer(testServerOptions options = {});
    ~testServer();
    testServer(const testServer&) = delete;
    testServer& operator=(const testServer&) = delete;

    std::uint16_t port() const;
    // "https://127.0.0.1:<port>"
    std::string origin() const;
    // The origin followed by `target` ("/v1/odds?x=1").
    std::string url(std::string_view target) const;
    // PEM of the CA that signed the server's certificate.
    const std::string& caCertificate() const { return material_.caCertificate; }
    // Client settings trusting this server (and the system store).
    net::clientSettings clientSettings() const;
    std::shared_ptr<net::httpClient> client() const;

    // Answers every request whose path (the target without its query) is `path`;
    // "*" matches any path. A later call for the same path replaces the earlier one.
    void answer(std::string path, sandbox::serverResponse response);
    void answer(std::string path, answerFunction respond);
    // Answers the next request for `path` ("*": any path) once; queued answers go
    // before standing ones, an exact path before "*". Unprogrammed requests get 404.
    void queue(std::string path, sandbox::serverResponse response);

    std::vector<recordedRequest> requests() const;
    std::size_t requestCount() const;
    // True once `count` requests have arrived, false when `timeout` passes first.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // Stops the server, closing open connections; the destructor does it too.
    void stop();

private:
    sandbox::serverResponse respond(const sandbox::serverRequest& request);

    sandbox::tlsMaterial material_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::map<std::string, answerFunction, std::less<>> standing_;
    std::map<std::string, std::deque<sandbox::serverResponse>, std::less<>> queued_;
    std::vector<recordedRequest> requests_;
    std::unique_ptr<sandbox::httpsServer> server_;
};

}  // namespace brevanta::testing
