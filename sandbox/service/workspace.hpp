// Workspaces of the sandbox: who an API key or a browser session belongs to, what
// the workspace may read, and its credit and request-rate accounting.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/clock.hpp"

namespace brevanta::sandbox {

// The conditions a workspace can be put in, for trying every answer of the service.
enum class workspaceState : std::uint8_t {
    active,
    inactive,          // known, but may not read data
    localOperator,     // no status, no metering, no rate limit
    exhaustedCredits,  // data reads get 402
    tightRateLimit,    // three requests a minute
    churning,          // its listings change between any two reads: every continuation goes stale
};
std::optional<workspaceState> parseWorkspaceState(std::string_view name);
std::string_view workspaceStateName(workspaceState state);
// Every name parseWorkspaceState accepts, for help texts.
std::span<const std::string_view> workspaceStateNames();

// A failure the service can be asked to show, for testing clients.
enum class faultKind : std::uint8_t {
    none,
    slow,               // the answer comes after a delay
    oversized,          // a 200 body over 8 MiB
    wrongMediaType,     // the body as text/html
    invalidPage,        // a 200 JSON page whose "data" is null
    droppedConnection,  // the connection closes without an answer
    serverError,        // 500
};
std::optional<faultKind> parseFault(std::string_view name);
std::string_view faultName(faultKind fault);
std::span<const std::string_view> faultNames();

// A failure the odds stream can be asked to show, for testing clients: each comes
// after the snapshot and one delta, except those of the handshake.
enum class streamFault : std::uint8_t {
    none,
    sequenceGap,         // a frame number is skipped
    repeatedSequence,    // a frame number comes twice
    errorFrame,          // an "error" frame with a code and a detail
    resnapshotRequired,  // a "resnapshot_required" frame
    silence,             // no frame at all, not even a heartbeat
    oversizedFrame,      // a message over 2 MiB
    unknownFrame,        // a frame of a type no client knows
    foreignNamespace,    // a delta of another namespace
    refusedWithBody,     // the handshake gets a 403 problem
    refusedWithoutBody,  // the handshake gets a 503 without a body
    wrongSubprotocol,    // the handshake selects another subprotocol
};
std::optional<streamFault> parseStreamFault(std::string_view name);
std::string_view streamFaultName(streamFault fault);
std::span<const std::string_view> streamFaultNames();

enum class readKind : std::uint8_t { fixtures, odds };

struct planPair {
    std::string book;  // as the plan lists it: "pinnacle" or a catalogue ID
    std::vector<std::string> sports;
};
struct reviewGrant {
    std::string use;
    std::vector<std::string> books;
    std::string state;
    std::optional<timestamp> validUntil;
};
struct retainedGrant {
    std::string sourceID;  // number text
    std::string mode;
    std::string nameSpace;
};
struct bookSportPair {
    std::string book;
    std::string sport;
};

// What a workspace may read, as the account records report it.
struct workspacePlan {
    std::vector<planPair> pairs;
    std::vector<std::string> standingFootball;  // bookmakers
    std::vector<reviewGrant> reviews;
    std::vector<retainedGrant> retained;
    // Granted pairs that only a browser session hears about (internal headers).
    std::vector<bookSportPair> sessionOddsPairs;
    std::vector<bookSportPair> fixtureOnlyPairs;
    std::vector<std::string> purchasedBooks;
    std::int64_t maxPageSize = 50;
    std::optional<bool> publicDistribution;
};

// Whether the plan lets the workspace read `kind` of the bookmaker (any alias) and sport.
bool allows(const workspacePlan& plan, std::string_view book, std::string_view sport, readKind kind, timestamp now);

struct workspaceTerms {
    std::string id;  // lower-case UUID
    std::string name;
    workspaceState state = workspaceState::active;
    faultKind fault = faultKind::none;
    streamFault stream = streamFault::none;
    std::int64_t creditLimit = 0;
    std::int64_t creditsUsed = 0;  // before the sandbox started
    std::optional<std::int64_t> ratePerMinute;
    // The minute window opens with the first request after the last window ended,
    // rather than on the clock's minute, so that a run of requests never straddles two.
    bool minuteFromFirstRequest = false;
    workspacePlan plan;
};

struct rateWindow {
    std::int64_t limit = 0;
    std::int64_t admitted = 0;
    std::int64_t remaining = 0;
    timestamp resetsAt;
};

struct creditCharge {
    std::int64_t cost = 0;
    std::string usageState;  // "ok", "low", "exhausted" or "unmetered"
};

struct usageCounters {
    std::string status;
    std::int64_t limit = 0;
    std::int64_t used = 0;
    std::int64_t reserved = 0;
    std::int64_t remaining = 0;
    timestamp resetsAt;
    std::optional<rateWindow> rate;
};

// The first instant of the next calendar month (UTC), when credits come back.
timestamp creditsResetAt(timestamp now);

class workspace {
public:
    explicit workspace(workspaceTerms terms) : terms_(std::move(terms)), used_(terms_.creditsUsed) {}

    const workspaceTerms& terms() const noexcept { return terms_; }
    bool metered() const noexcept { return terms_.state != workspaceState::localOperator; }

    // Counts one request against the minute window; nothing without a rate limit.
    // `admitted` false means it is over the limit and was not counted.
    struct admission {
        bool admitted = true;
        rateWindow window;
    };
    std::optional<admission> admit(timestamp now);
    // The window's counters without counting a request.
    std::optional<rateWindow> window(timestamp now) const;

    // Takes `cost` credits when the balance covers it; nothing otherwise.
    std::optional<creditCharge> charge(std::int64_t cost);
    usageCounters usage(timestamp now) const;

    // Changes whenever the workspace's listings change; part of every cursor.
    std::uint64_t listingGeneration() const;
    // After a served read: a churning workspace's listings change.
    void listingServed();

private:
    rateWindow windowLocked(timestamp now) const;
    // Where the window that holds `now` starts.
    timestamp windowStartAt(timestamp now) const;

    workspaceTerms terms_;
    mutable std::mutex mutex_;
    std::int64_t used_;
    timestamp windowStart_{};
    std::int64_t admittedInWindow_ = 0;
    std::uint64_t generation_ = 0;
};

// A fixed API key for tests, bound to a workspace of its own.
struct testKey {
    std::string_view key;
    workspaceState state;
    faultKind fault;
    bool minuteFromFirstRequest = false;
    // The plan's page capacity ("max_page_size").
    std::int64_t maxPageSize = 50;
    streamFault stream = streamFault::none;
};
std::span<const testKey> testKeys();

// The keys and browser sessions the sandbox knows.
class workspaceDirectory {
public:
    // The demo key's workspace is in `demoState`; the test keys each have their own.
    workspaceDirectory(std::string demoKey, workspaceState demoState, timestamp startedAt);

    workspace* byKey(std::string_view key) const;
    workspace& demo() const { return *demo_; }

    // Browser sessions, handed out by the sign-in issuer.
    void addSession(std::string token, workspace& target, timestamp expiresAt);
    // The session's workspace while the token is known and unexpired.
    workspace* bySession(std::string_view token, timestamp now) const;

private:
    std::map<std::string, std::unique_ptr<workspace>, std::less<>> byKey_;
    workspace* demo_ = nullptr;
    mutable std::mutex sessionMutex_;
    std::map<std::string, std::pair<workspace*, timestamp>, std::less<>> sessions_;
};

}  // namespace brevanta::sandbox
