// A sandbox service on a clock the test moves, called without a network, and the
// JSON of its answers.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/service.hpp"
#include "support/json.hpp"

namespace brevanta::sandbox {

using namespace std::chrono_literals;

// Builds a service in memory and passes requests straight to it, so a test can look at the whole
// response. The constructor ties the service's clock and log to members of the fixture: a test
// moves time by changing now and reads what was logged from logs. The free functions below then
// turn a response body into JSON and pick out single members as text.
inline constexpr std::string_view demoKey = defaultDemoKey;

// The clock and log callbacks hold this, so the object must stay where it was built; its mutex
// member already rules out copying and moving.
class serviceFixture {
public:
    explicit serviceFixture(workspaceState demoState = workspaceState::active, faultKind fault = faultKind::none,
                            std::chrono::seconds cursorLifetime = 10min,
                            const std::function<void(serviceSettings&)>& adjust = {}) {
        serviceSettings s;
        s.demoState = demoState;
        s.fault = fault;
        s.cursorLifetime = cursorLifetime;
        // Runs after the named settings and before the clock and log, so it can override the
        // former but not the latter two.
        if (adjust) adjust(s);
        // Reads now at each call, so a change made between two requests counts from the next one.
        s.clock = [this] { return now; };
        s.log = [this](std::string_view line) {
            std::scoped_lock lock(mutex);
            logs.emplace_back(line);
        };
        svc = std::make_unique<service>(std::move(s));
    }

    serverResponse get(std::string target, std::string_view key = demoKey,
                       std::vector<std::pair<std::string, std::string>> headers = {}, std::string method = "GET") {
        serverRequest r;
        r.method = std::move(method);
        r.target = std::move(target);
        // With an empty key the header is absent, not present and empty.
        if (!key.empty()) r.headers.set("X-API-Key", std::string(key));
        for (auto& [name, value] : headers) r.headers.set(name, std::move(value));
        return svc->api(r);
    }

    // A request to the sign-in issuer's origin.
    serverResponse issuer(std::string method, std::string target, std::string body = {},
                          std::string contentType = "application/x-www-form-urlencoded") {
        serverRequest r;
        r.method = std::move(method);
        r.target = std::move(target);
        // Must come before the body is moved away below; a request without a body gets no content
        // type.
        if (!body.empty()) r.headers.set("Content-Type", std::move(contentType));
        r.body = std::move(body);
        return svc->issuer(r);
    }

    // 2025-03-07T18:30:00Z, a Friday evening.
    timestamp now = timestamp(std::chrono::sys_days(std::chrono::year(2025) / 3 / 7) + 18h + 30min);
    std::mutex mutex;
    std::vector<std::string> logs;
    // Declared last so that it is destroyed first, while the clock, mutex and log its callbacks
    // use still exist.
    std::unique_ptr<service> svc;
};

// Throws on a body that is not JSON, which fails the test and shows up to 200 characters of it.
inline support::json::document parsed(const serverResponse& r) {
    auto doc = support::json::document::parse(r.body);
    if (!doc) throw std::runtime_error("not JSON: " + r.body.substr(0, 200));
    return *doc;
}

// A missing member and an empty string both give an empty result. Other kinds come back as their
// raw JSON, so the number 0 reads as the text 0.
inline std::string text(const support::json::value& v, std::string_view name) {
    const auto m = v.member(name);
    if (!m) return {};
    if (m->type() == support::json::kind::string) return std::string(m->string());
    return std::string(m->raw());
}

// The cursor a page hands on to the next one.
inline std::string nextCursor(const support::json::document& page) { return text(*page.root().member("meta"), "next_cursor"); }

}  // namespace brevanta::sandbox
