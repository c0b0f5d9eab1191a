/*
 * Sets up the sandbox's workspaces and decides what each may read, how often it may call and how
 * many credits it may spend. The directory's constructor turns each fixed key and the demo key
 * into a workspace, with termsFor supplying limits and a shared demo plan; requests then find a
 * workspace by key or by session token. The function allows answers from the plan alone, while
 * admit, charge and listingServed change counters under the workspace's mutex. Helpers such as
 * windowLocked take no lock themselves and expect the caller to hold it. The key table is filled
 * in the constructor and read without a lock, whereas sessions are added later and have a mutex of
 * their own.
 */
#include "service/workspace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "service/reference_data.hpp"

namespace brevanta::sandbox {
namespace {

using namespace std::chrono;

// Names and values pair up by index: "exhausted" and exhaustedCredits are both at 3. A new state
// needs an entry at the same place in both arrays. Unequal lengths fail to compile in valueNamed
// and nameOf, but a swapped order does not.
constexpr std::array stateNames = {std::string_view("active"),         std::string_view("inactive"),
                                   std::string_view("local-operator"), std::string_view("exhausted"),
                                   std::string_view("rate-limited"),   std::string_view("churn")};
constexpr std::array stateValues = {workspaceState::active,         workspaceState::inactive,
                                    workspaceState::localOperator,  workspaceState::exhaustedCredits,
                                    workspaceState::tightRateLimit, workspaceState::churning};
constexpr std::array faultNameList = {std::string_view("none"),         std::string_view("slow"),
                                      std::string_view("oversized"),    std::string_view("wrong-media-type"),
                                      std::string_view("invalid-page"), std::string_view("dropped-connection"),
                                      std::string_view("server-error")};
constexpr std::array faultValues = {faultKind::none,           faultKind::slow,        faultKind::oversized,
                                    faultKind::wrongMediaType, faultKind::invalidPage, faultKind::droppedConnection,
                                    faultKind::serverError};

// Paired by index with the values below. The first entry must stay "none", since nameOf falls back
// to it.
constexpr std::array streamFaultNameList = {
    std::string_view("none"),      std::string_view("gap"),           std::string_view("repeat"),
    std::string_view("error"),     std::string_view("resnapshot"),    std::string_view("silence"),
    std::string_view("oversized"), std::string_view("unknown-frame"), std::string_view("foreign-namespace"),
    std::string_view("refuse"),    std::string_view("refuse-empty"),  std::string_view("wrong-protocol")};
constexpr std::array streamFaultValues = {streamFault::none,
                                          streamFault::sequenceGap,
                                          streamFault::repeatedSequence,
                                          streamFault::errorFrame,
                                          streamFault::resnapshotRequired,
                                          streamFault::silence,
                                          streamFault::oversizedFrame,
                                          streamFault::unknownFrame,
                                          streamFault::foreignNamespace,
                                          streamFault::refusedWithBody,
                                          streamFault::refusedWithoutBody,
                                          streamFault::wrongSubprotocol};

// The fields are positional: key, state, fault, minute from first request, page size, stream
// fault. A key with a stream fault must therefore spell out false and 50 first.
constexpr std::array fixedKeys{
    testKey{"bvk_test_active", workspaceState::active, faultKind::none},
    testKey{"bvk_test_inactive", workspaceState::inactive, faultKind::none},
    testKey{"bvk_test_local_operator", workspaceState::localOperator, faultKind::none},
    testKey{"bvk_test_exhausted", workspaceState::exhaustedCredits, faultKind::none},
    testKey{"bvk_test_rate_limited", workspaceState::tightRateLimit, faultKind::none},
    testKey{"bvk_test_rate_limited_own_minute", workspaceState::tightRateLimit, faultKind::none, true},
    testKey{"bvk_test_churn", workspaceState::churning, faultKind::none},
    // Pages short enough that a sport's fixtures take several.
    testKey{"bvk_test_small_pages", workspaceState::active, faultKind::none, false, 8},
    testKey{"bvk_test_fault_slow", workspaceState::active, faultKind::slow},
    testKey{"bvk_test_fault_oversized", workspaceState::active, faultKind::oversized},
    testKey{"bvk_test_fault_media_type", workspaceState::active, faultKind::wrongMediaType},
    testKey{"bvk_test_fault_invalid_page", workspaceState::active, faultKind::invalidPage},
    testKey{"bvk_test_fault_dropped", workspaceState::active, faultKind::droppedConnection},
    testKey{"bvk_test_fault_server_error", workspaceState::active, faultKind::serverError},
    testKey{"bvk_test_stream_gap", workspaceState::active, faultKind::none, false, 50, streamFault::sequenceGap},
    testKey{"bvk_test_stream_repeat", workspaceState::active, faultKind::none, false, 50, streamFault::repeatedSequence},
    testKey{"bvk_test_stream_error", workspaceState::active, faultKind::none, false, 50, streamFault::errorFrame},
    testKey{"bvk_test_stream_resnapshot", workspaceState::active, faultKind::none, false, 50, streamFault::resnapshotRequired},
    testKey{"bvk_test_stream_silence", workspaceState::active, faultKind::none, false, 50, streamFault::silence},
    testKey{"bvk_test_stream_oversized", workspaceState::active, faultKind::none, false, 50, streamFault::oversizedFrame},
    testKey{"bvk_test_stream_unknown_frame", workspaceState::active, faultKind::none, false, 50, streamFault::unknownFrame},
    testKey{"bvk_test_stream_foreign_namespace", workspaceState::active, faultKind::none, false, 50,
            streamFault::foreignNamespace},
    testKey{"bvk_test_stream_refused", workspaceState::active, faultKind::none, false, 50, streamFault::refusedWithBody},
    testKey{"bvk_test_stream_refused_empty", workspaceState::active, faultKind::none, false, 50, streamFault::refusedWithoutBody},
    testKey{"bvk_test_stream_wrong_protocol", workspaceState::active, faultKind::none, false, 50, streamFault::wrongSubprotocol},
};

// FNV-1a over the bytes. Unlike std::hash, it gives the same result with each library and run,
// which the workspace IDs rely on. The cast keeps bytes above 127 from being sign-extended where
// char is signed, and the unsigned product wraps by definition.
std::uint64_t hashText(std::string_view text) {
    std::uint64_t h = 14695981039346656037ULL;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return h;
}

// A version-4 shaped UUID drawn from the key, so each key keeps its workspace ID.
std::string workspaceID(std::string_view key) {
    // Two hashes supply the digits, the suffix making the second differ. The fixed 4 is the
    // version digit; the top two bits of b add 0 to 3 to 8, so the variant digit is 8, 9, a or b.
    // With those bits at 2 it is "a".
    const std::uint64_t a = hashText(key);
    const std::uint64_t b = hashText(std::string(key) + "#workspace");
    return fmt::format("{:08x}-{:04x}-4{:03x}-{:x}{:03x}-{:012x}", a >> 32, (a >> 16) & 0xffffU, a & 0xfffU, 8 + (b >> 62),
                       (b >> 48) & 0xfffU, b & 0xffffffffffffULL);
}

// Maps the names of one bookmaker to a single ID so that they compare equal. An unknown name comes
// back unchanged and can still match itself.
std::string canonicalBook(std::string_view book) {
    const auto* info = findBookmaker(book);
    return info != nullptr ? std::string(info->id) : std::string(book);
}

// Only the pair's book is converted here, so the caller must pass a canonical book.
bool samePair(const bookSportPair& p, std::string_view book, std::string_view sport) {
    return canonicalBook(p.book) == book && p.sport == sport;
}

workspacePlan demoPlan(timestamp startedAt) {
    workspacePlan plan;
    plan.pairs = {
        {"pinnacle", {"football", "basketball", "tennis", "cricket", "ufc", "formula-1"}},
        // Granted tennis, which the exchange does not list at present.
        {"2", {"football", "basketball", "ufc", "formula-1", "tennis"}},
        {"7", {"horse-racing", "cricket", "tennis"}},
        {"17", {"cricket", "horse-racing"}},
        {"21", {"football", "basketball", "ufc"}},
        {"40", {"tennis"}},
    };
    plan.standingFootball = {"7", "17"};
    // Review dates hang on the start day, so the plan looks the same whenever the sandbox starts.
    // Started on day 10 at 15:00, the first review ends at 00:00 on day 14 and the last one ended
    // at 00:00 on day 9.
    const auto day = floor<days>(startedAt);
    // Of these, only the first can grant a read in allows. The others fail there one by one: on
    // their use, on their state, and the last on its end date although it is marked active.
    plan.reviews = {
        {"current_odds", {"12"}, "active", timestamp(day + days(4))},
        {"historical_review", {"40"}, "expired", timestamp(day - days(2))},
        {"current_odds", {"21"}, "pending", std::nullopt},
        {"current_odds", {"40"}, "active", timestamp(day - days(1))},
    };
    // Fixture IDs are text: the second has 21 digits, more than a 64-bit integer can hold.
    plan.retained = {
        {"1007", "retained_snapshot", "brevanta_regional"},
        {"184467440737095516161", "retained_daily", "brevanta_live"},
    };
    // This pair opens both fixtures and odds in allows; the fixture-only pair below counts just
    // for readKind::fixtures.
    plan.sessionOddsPairs = {{"40", "football"}};
    plan.fixtureOnlyPairs = {{"12", "tennis"}};
    plan.purchasedBooks = {"4", "2", "7", "17", "21", "40"};
    plan.maxPageSize = 50;
    plan.publicDistribution = false;
    return plan;
}

// Starts from ordinary limits and then adjusts them for the state, so states without a case of
// their own keep 25,000 credits and 120 requests a minute.
workspaceTerms termsFor(std::string_view key, std::string name, workspaceState state, faultKind fault, timestamp startedAt) {
    workspaceTerms t;
    t.id = workspaceID(key);
    t.name = std::move(name);
    t.state = state;
    t.fault = fault;
    t.plan = demoPlan(startedAt);
    t.creditLimit = 25'000;
    t.ratePerMinute = 120;
    switch (state) {
        case workspaceState::exhaustedCredits:
            // Limit and use are equal, so no credits are left from the start.
            t.creditLimit = 2'000;
            t.creditsUsed = 2'000;
            break;
        case workspaceState::tightRateLimit: t.ratePerMinute = 3; break;
        case workspaceState::localOperator:
            t.creditLimit = 0;
            // An unset rate means no limit at all: admit and window return nothing for it. A zero
            // would refuse each request instead.
            t.ratePerMinute.reset();
            t.plan.publicDistribution.reset();
            break;
        default: break;
    }
    return t;
}

// Cuts to the clock minute: 12:34:56 becomes 12:34:00.
timestamp minuteOf(timestamp now) { return timestamp(floor<minutes>(now)); }

// The value of a name in a table of names and values, and back; a value the table
// lacks reads as the first name.
template <class Value, std::size_t N>
std::optional<Value> valueNamed(const std::array<std::string_view, N>& names, const std::array<Value, N>& values,
                                std::string_view name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name) return values[i];
    }
    return std::nullopt;
}
template <class Value, std::size_t N>
std::string_view nameOf(const std::array<std::string_view, N>& names, const std::array<Value, N>& values, Value value) {
    for (std::size_t i = 0; i < N; ++i) {
        if (values[i] == value) return names[i];
    }
    return names[0];
}

}  // namespace

std::optional<workspaceState> parseWorkspaceState(std::string_view name) { return valueNamed(stateNames, stateValues, name); }
std::string_view workspaceStateName(workspaceState state) { return nameOf(stateNames, stateValues, state); }
std::span<const std::string_view> workspaceStateNames() { return stateNames; }

std::optional<faultKind> parseFault(std::string_view name) { return valueNamed(faultNameList, faultValues, name); }
std::string_view faultName(faultKind fault) { return nameOf(faultNameList, faultValues, fault); }
std::span<const std::string_view> faultNames() { return faultNameList; }

std::optional<streamFault> parseStreamFault(std::string_view name) {
    return valueNamed(streamFaultNameList, streamFaultValues, name);
}
std::string_view streamFaultName(streamFault fault) { return nameOf(streamFaultNameList, streamFaultValues, fault); }
std::span<const std::string_view> streamFaultNames() { return streamFaultNameList; }

// Grants add up: the first match allows the read, and no entry can take one away. The book is made
// canonical once, and each entry's book is converted before the comparison, so a plan may use
// names or IDs.
bool allows(const workspacePlan& plan, std::string_view book, std::string_view sport, readKind kind, timestamp now) {
    const std::string id = canonicalBook(book);
    for (const auto& p : plan.pairs) {
        if (canonicalBook(p.book) == id && std::find(p.sports.begin(), p.sports.end(), sport) != p.sports.end()) return true;
    }
    if (sport == "football") {
        for (const auto& b : plan.standingFootball) {
            if (canonicalBook(b) == id) return true;
        }
        for (const auto& r : plan.reviews) {
            // A review without an end date grants nothing, and at the very moment of validUntil
            // the grant is over.
            if (r.use != "current_odds" || r.state != "active" || !r.validUntil || now >= *r.validUntil) continue;
            for (const auto& b : r.books) {
                if (canonicalBook(b) == id) return true;
            }
        }
    }
    for (const auto& p : plan.sessionOddsPairs) {
        if (samePair(p, id, sport)) return true;
    }
    if (kind == readKind::fixtures) {
        for (const auto& p : plan.fixtureOnlyPairs) {
            if (samePair(p, id, sport)) return true;
        }
    }
    return false;
}

// Midnight UTC on the first of the next month. Adding months(1) to a year_month carries the year,
// so December leads to January of the next one.
timestamp creditsResetAt(timestamp now) {
    const year_month_day today(floor<days>(now));
    const year_month next = year_month(today.year(), today.month()) + months(1);
    return timestamp(sys_days(next / day(1)));
}

timestamp workspace::windowStartAt(timestamp now) const {
    // In the first mode windows follow the clock, so a burst across a minute boundary falls into
    // two. In the second a window lasts 60 seconds from its first request: opened at 12:00:10, it
    // still holds at 12:01:05, and a call at 12:01:10.4 gets a new one from 12:01:10.
    if (!terms_.minuteFromFirstRequest) return minuteOf(now);
    // On a whole second, as the service reports the reset time.
    return now < windowStart_ + minutes(1) ? windowStart_ : timestamp(floor<seconds>(now));
}

// Needs the lock held and a rate that is set, as it dereferences ratePerMinute.
rateWindow workspace::windowLocked(timestamp now) const {
    const timestamp start = windowStartAt(now);
    // A different start means the stored count belongs to a past window. It reads as 0 here
    // without being reset, because only admit may open a new window.
    const std::int64_t admitted = start == windowStart_ ? admittedInWindow_ : 0;
    const std::int64_t limit = *terms_.ratePerMinute;
    return {limit, admitted, std::max<std::int64_t>(0, limit - admitted), start + minutes(1)};
}

std::optional<workspace::admission> workspace::admit(timestamp now) {
    if (!terms_.ratePerMinute) return std::nullopt;
    std::scoped_lock lock(mutex_);
    // The count must be reset before the limit is checked, or a full old window would refuse the
    // first request of the new one.
    const timestamp start = windowStartAt(now);
    if (start != windowStart_) {
        windowStart_ = start;
        admittedInWindow_ = 0;
    }
    // A refused request is not counted. With a limit of 3, the first three calls report 2, 1 and 0
    // left, and the fourth is refused until the window ends.
    if (admittedInWindow_ >= *terms_.ratePerMinute) return admission{false, windowLocked(now)};
    // Raised before the window is read, so the reported remainder already includes this request.
    ++admittedInWindow_;
    return admission{true, windowLocked(now)};
}

std::optional<rateWindow> workspace::window(timestamp now) const {
    if (!terms_.ratePerMinute) return std::nullopt;
    std::scoped_lock lock(mutex_);
    return windowLocked(now);
}

std::optional<creditCharge> workspace::charge(std::int64_t cost) {
    if (!metered()) return creditCharge{0, "unmetered"};
    std::scoped_lock lock(mutex_);
    // Checked before anything is added, so a refused charge leaves the balance as it was. A cost
    // equal to what is left still passes.
    if (terms_.creditLimit - used_ < cost) return std::nullopt;
    used_ += cost;
    const std::int64_t left = terms_.creditLimit - used_;
    // "low" means strictly under a tenth of the limit. Of 25,000 credits, 2,500 left is still "ok"
    // and 2,499 is "low"; multiplying by 10 avoids the rounding of a division.
    return creditCharge{cost, left == 0 ? "exhausted" : left * 10 < terms_.creditLimit ? "low" : "ok"};
}

usageCounters workspace::usage(timestamp now) const {
    std::scoped_lock lock(mutex_);
    usageCounters u;
    u.used = used_;
    u.resetsAt = creditsResetAt(now);
    // Without metering, the limit, the remainder and the rate keep their defaults, while use and
    // reset time are still reported.
    if (!metered()) {
        u.status = "unmetered";
        return u;
    }
    u.limit = terms_.creditLimit;
    u.remaining = std::max<std::int64_t>(0, u.limit - used_);
    u.status = u.remaining == 0 ? "exhausted" : u.remaining * 10 < u.limit ? "low" : "ok";
    // Calls windowLocked because window would lock the mutex already held here. One lock for the
    // whole method also makes credits and rate belong to the same moment.
    if (terms_.ratePerMinute) u.rate = windowLocked(now);
    return u;
}

std::uint64_t workspace::listingGeneration() const {
    std::scoped_lock lock(mutex_);
    return generation_;
}

// Moves the generation on by one for each listing served, but only in the churning state;
// elsewhere listingGeneration keeps returning the same number.
void workspace::listingServed() {
    if (terms_.state != workspaceState::churning) return;
    std::scoped_lock lock(mutex_);
    ++generation_;
}

std::span<const testKey> testKeys() { return fixedKeys; }

workspaceDirectory::workspaceDirectory(std::string demoKey, workspaceState demoState, timestamp startedAt) {
    for (const auto& k : fixedKeys) {
        // A size of 50 is the usual one and stays out of the name. The small-pages key becomes
        // "Test workspace (active, pages of 8)".
        const std::string pages = k.maxPageSize == 50 ? std::string() : fmt::format(", pages of {}", k.maxPageSize);
        std::string name = fmt::format(
            "Test workspace ({}{}{}{}{})", workspaceStateName(k.state), k.fault == faultKind::none ? "" : ", ",
            k.fault == faultKind::none ? "" : faultName(k.fault), k.minuteFromFirstRequest ? ", its own minute" : "", pages);
        // Inserts before the closing bracket, the last character: "Test workspace (active)" turns
        // into "Test workspace (active, stream gap)".
        if (k.stream != streamFault::none) name.insert(name.size() - 1, fmt::format(", stream {}", streamFaultName(k.stream)));
        auto terms = termsFor(k.key, std::move(name), k.state, k.fault, startedAt);
        // These must follow termsFor, whose plan comes with a page size of 50 that would otherwise
        // overwrite the key's own.
        terms.minuteFromFirstRequest = k.minuteFromFirstRequest;
        terms.plan.maxPageSize = k.maxPageSize;
        terms.stream = k.stream;
        byKey_[std::string(k.key)] = std::make_unique<workspace>(std::move(terms));
    }
    // The key is read here and moved from only two lines below; the other order would hash an
    // emptied string.
    auto demo = std::make_unique<workspace>(termsFor(demoKey, "Sandbox Trading Desk", demoState, faultKind::none, startedAt));
    // Taken before the unique_ptr moves into the map. The move passes on ownership but leaves the
    // workspace at its address, so demo_ stays valid.
    demo_ = demo.get();
    // If the demo key equals a fixed test key, the demo workspace replaces that entry, because it
    // is stored last.
    byKey_[std::move(demoKey)] = std::move(demo);
}

// The directory keeps ownership; callers get a plain pointer, null for an unknown key.
workspace* workspaceDirectory::byKey(std::string_view key) const {
    const auto found = byKey_.find(key);
    return found == byKey_.end() ? nullptr : found->second.get();
}

// Stores a pointer to the target, which must outlive the session. Adding a token again replaces
// its workspace and expiry.
void workspaceDirectory::addSession(std::string token, workspace& target, timestamp expiresAt) {
    std::scoped_lock lock(sessionMutex_);
    sessions_[std::move(token)] = {&target, expiresAt};
}

workspace* workspaceDirectory::bySession(std::string_view token, timestamp now) const {
    std::scoped_lock lock(sessionMutex_);
    const auto found = sessions_.find(token);
    // A session ends at the exact moment of expiresAt, and an expired token gives the same null as
    // an unknown one.
    if (found == sessions_.end() || now >= found->second.second) return nullptr;
    return found->second.first;
}

}  // namespace brevanta::sandbox
