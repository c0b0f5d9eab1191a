/*
 * Runs an HTTPS server whose answers the test programs while it is running. The constructor makes
 * certificates, hands the server a handler that leads to respond(), and aborts the program if
 * either step fails. For each request respond() records it, wakes waiting tests and picks an
 * answer. The server works on four threads beside the test's own, so the answers and the record
 * are shared under one mutex.
 */
#include "harness/test_server.hpp"

#include <cstdio>
#include <cstdlib>

#include "server/certificates.hpp"

namespace brevanta::testing {
namespace {

[[noreturn]] void abortSetup(const support::error& e) {
    std::fprintf(stderr, "test server: %s\n", e.message().c_str());
    std::abort();
}

// Without a question mark find() gives npos and the whole target is kept; "/v1/odds?x=1" gives
// "/v1/odds".
std::string pathOf(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

}  // namespace

std::string recordedRequest::path() const { return pathOf(target); }

sandbox::serverResponse jsonAnswer(int status, std::string body) {
    sandbox::serverResponse r;
    r.status = status;
    r.headers.set("Content-Type", "application/json");
    r.body = std::move(body);
    return r;
}

sandbox::serverResponse textAnswer(int status, std::string body) {
    sandbox::serverResponse r;
    r.status = status;
    r.headers.set("Content-Type", "text/plain; charset=utf-8");
    r.body = std::move(body);
    return r;
}

testServer::testServer(testServerOptions options) {
    auto made = sandbox::createCertificates();
    if (!made) abortSetup(made.error());
    material_ = std::move(*made);

    sandbox::serverSettings settings;
    settings.certificate = material_.serverCertificate;
    settings.privateKey = material_.serverKey;
    settings.versions = options.versions;
    settings.threads = 4;
    // The handler holds `this`, so the object must stay where it is while the server runs. A
    // request can arrive before `server_` is assigned below; respond() itself doesn't touch that
    // member.
    settings.handler = [this](const sandbox::serverRequest& request) { return respond(request); };
    auto started = sandbox::httpsServer::start(std::move(settings));
    if (!started) abortSetup(started.error());
    server_ = std::move(*started);
}

testServer::~testServer() { stop(); }

void testServer::stop() { server_->stop(); }

std::uint16_t testServer::port() const { return server_->port(); }

std::string testServer::origin() const { return server_->origin(); }

std::string testServer::url(std::string_view target) const { return origin() + std::string(target); }

net::clientSettings testServer::clientSettings() const {
    net::clientSettings settings;
    settings.caCertificates.push_back(material_.caCertificate);
    return settings;
}

std::shared_ptr<net::httpClient> testServer::client() const { return net::newHTTPClient(clientSettings()); }

void testServer::answer(std::string path, sandbox::serverResponse response) {
    // The lambda returns a copy each time, so one response serves any number of requests. The lock
    // is left to the overload called here, as the mutex can't be taken twice by one thread.
    answer(std::move(path), [response = std::move(response)](const recordedRequest&) { return response; });
}

void testServer::answer(std::string path, answerFunction respond) {
    std::scoped_lock lock(mutex_);
    standing_.insert_or_assign(std::move(path), std::move(respond));
}

void testServer::queue(std::string path, sandbox::serverResponse response) {
    std::scoped_lock lock(mutex_);
    queued_[std::move(path)].push_back(std::move(response));
}

std::vector<recordedRequest> testServer::requests() const {
    std::scoped_lock lock(mutex_);
    return requests_;
}

std::size_t testServer::requestCount() const {
    std::scoped_lock lock(mutex_);
    return requests_.size();
}

bool testServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Counts from the server's start, not from this call: after two earlier requests, waiting for
    // 3 needs one more. A request counts once recorded, which may be before its answer is sent.
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

sandbox::serverResponse testServer::respond(const sandbox::serverRequest& request) {
    recordedRequest recorded{request.method, request.target, request.headers, request.body};
    const std::string path = recorded.path();
    answerFunction standing;
    {
        std::scoped_lock lock(mutex_);
        requests_.push_back(recorded);
        arrived_.notify_all();
        // Both queues are tried before any standing answer, so a response queued for "*" wins over
        // a standing one for the exact path. A drained queue stays in the map, hence the check for
        // empty.
        for (const std::string_view key : {std::string_view(path), std::string_view("*")}) {
            const auto queued = queued_.find(key);
            if (queued != queued_.end() && !queued->second.empty()) {
                sandbox::serverResponse next = std::move(queued->second.front());
                queued->second.pop_front();
                return next;
            }
        }
        for (const std::string_view key : {std::string_view(path), std::string_view("*")}) {
            if (const auto found = standing_.find(key); found != standing_.end()) {
                // Copied, so that the call after the lock still has its function if a test
                // replaces the entry meanwhile.
                standing = found->second;
                break;
            }
        }
    }
    // Outside the lock, so that an answer function may look at the server.
    if (standing) return standing(recorded);
    return textAnswer(404, "no answer programmed for " + request.target + "\n");
}

}  // namespace brevanta::testing
