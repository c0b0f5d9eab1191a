// Credits, the minute rate limit and the usage counters that report them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service_fixture.hpp"

namespace brevanta::sandbox {
namespace {

// Dereferences the optional members without checking, so it may be used only on a successful usage
// reply.
support::json::value quota(const support::json::document& usage) {
    return *usage.root().member("data")->element(0).member("quota");
}

// One credit for the fixtures page and two for the odds page make the 3 used, and 25000 - 3 leaves
// 24997. Credits reset at the start of the next month, the request rate at the end of the minute.
TEST(SandboxCredits, EachPageIsChargedAndUsageCountsWhatWasServed) {
    serviceFixture f;
    const auto fixtures = f.get("/v1/fixtures?sport=football&limit=5");
    ASSERT_EQ(fixtures.status, 200);
    EXPECT_EQ(fixtures.headers.get("X-Brevanta-Credit-Cost"), "1");
    EXPECT_EQ(fixtures.headers.get("X-Brevanta-Usage-State"), "ok");
    const auto odds = f.get("/v1/odds?sport=tennis&limit=5");
    ASSERT_EQ(odds.status, 200);
    EXPECT_EQ(odds.headers.get("X-Brevanta-Credit-Cost"), "2");
    // Refused reads and account reads cost nothing.
    EXPECT_EQ(f.get("/v1/odds?limit=500").status, 422);
    EXPECT_EQ(f.get("/v1/account").status, 200);

    const auto usage = parsed(f.get("/v1/account/usage"));
    const auto q = quota(usage);
    EXPECT_EQ(text(q, "status"), "ok");
    EXPECT_EQ(text(q, "limit"), "25000");
    EXPECT_EQ(text(q, "used"), "3");
    EXPECT_EQ(text(q, "remaining"), "24997");
    EXPECT_EQ(text(q, "resets_at"), "2025-04-01T00:00:00Z");
    const auto rate = usage.root().member("data")->element(0).member("rate_limit");
    ASSERT_TRUE(rate.has_value());
    EXPECT_EQ(text(*rate, "limit"), "120");
    // The five are fixtures, odds, the odds read refused with 422, the account and this usage
    // read. A refused read is therefore free in credits but still counts towards the rate.
    EXPECT_EQ(text(*rate, "admitted"), "5") << "every admitted request counts, this one included";
    EXPECT_EQ(text(*rate, "resets_at"), "2025-03-07T18:31:00Z");
}

TEST(SandboxCredits, AnExhaustedWorkspaceGets402WithTheResetTime) {
    serviceFixture f;
    for (const std::string path : {"/v1/fixtures", "/v1/odds?sport=football"}) {
        // Both a one-credit and a two-credit read are refused, and the reset header tells the
        // client when to come back. The usage read below still answers, so an exhausted workspace
        // can see why.
        const auto r = f.get(path, "bvk_test_exhausted");
        ASSERT_EQ(r.status, 402) << path;
        EXPECT_EQ(text(parsed(r).root(), "code"), "credits_exhausted");
        EXPECT_EQ(r.headers.get("X-Brevanta-Credits-Reset"), "2025-04-01T00:00:00Z");
    }
    EXPECT_EQ(text(quota(parsed(f.get("/v1/account/usage", "bvk_test_exhausted"))), "status"), "exhausted");
    // Other workspaces keep their own balance.
    EXPECT_EQ(f.get("/v1/fixtures").status, 200);
}

TEST(SandboxCredits, ALocalOperatorIsNeitherMeteredNorRateLimited) {
    serviceFixture f;
    const auto identity = parsed(f.get("/v1/account", "bvk_test_local_operator"));
    const auto record = identity.root().member("data")->element(0);
    EXPECT_EQ(text(record, "mode"), "local_operator");
    // The members that don't apply to a local operator are left out, not sent empty, and the same
    // holds for the rate limit headers and the rate_limit record below.
    EXPECT_FALSE(record.member("status").has_value());
    const auto r = f.get("/v1/fixtures", "bvk_test_local_operator");
    EXPECT_EQ(r.headers.get("X-Brevanta-Credit-Cost"), "0");
    EXPECT_EQ(r.headers.get("X-Brevanta-Usage-State"), "unmetered");
    EXPECT_FALSE(r.headers.contains("X-Brevanta-Rate-Limit"));
    const auto usage = parsed(f.get("/v1/account/usage", "bvk_test_local_operator"));
    EXPECT_EQ(text(quota(usage), "status"), "unmetered");
    EXPECT_FALSE(usage.root().member("data")->element(0).member("rate_limit").has_value());
}

TEST(SandboxRateLimit, TheFourthRequestOfAMinuteIs429UntilTheWindowTurns) {
    serviceFixture f;
    f.now += 20s;  // 18:30:20: the window resets at 18:31:00
    const std::string key = "bvk_test_rate_limited";
    for (int i = 0; i < 3; ++i) {
        // Only the middle request reads fixtures; the account reads on either side use up the rate
        // without costing credits. The remaining count goes 2, 1, 0.
        const auto r = f.get(i == 1 ? "/v1/fixtures" : "/v1/account", key);
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.headers.get("X-Brevanta-Rate-Limit"), "3");
        EXPECT_EQ(r.headers.get("X-Brevanta-Rate-Remaining"), std::to_string(2 - i));
    }
    const auto refused = f.get("/v1/fixtures", key);
    ASSERT_EQ(refused.status, 429);
    EXPECT_EQ(text(parsed(refused).root(), "code"), "rate_limited");
    // From 18:30:20 to the reset at 18:31:00 is 40 seconds.
    EXPECT_EQ(refused.headers.get("Retry-After"), "40");
    EXPECT_EQ(refused.headers.get("X-Brevanta-Rate-Reset"), "2025-03-07T18:31:00Z");
    EXPECT_EQ(refused.headers.get("X-Brevanta-Rate-Remaining"), "0");
    EXPECT_FALSE(refused.headers.contains("X-Brevanta-Credit-Cost"));
    // The demo workspace has a window of its own.
    EXPECT_EQ(f.get("/v1/fixtures").status, 200);

    // This lands exactly on the reset, and the new window is already open. The usage read is its
    // first request, hence one admitted and two left.
    f.now += 40s;
    const auto next = f.get("/v1/account/usage", key);
    ASSERT_EQ(next.status, 200);
    const auto nextUsage = parsed(next);
    const auto rate = nextUsage.root().member("data")->element(0).member("rate_limit");
    EXPECT_EQ(text(*rate, "admitted"), "1");
    EXPECT_EQ(text(*rate, "remaining"), "2");
    // Only the one fixtures read that was served was charged.
    EXPECT_EQ(text(quota(nextUsage), "used"), "1");
}

TEST(SandboxRateLimit, AKeysOwnMinuteStartsAtItsFirstRequest) {
    serviceFixture f;
    // The extra 300 ms show that the window runs from the exact instant of the first request,
    // while the reset time is written in whole seconds.
    f.now += 50s + 300ms;  // 18:30:50.3: a window on the clock's minute would turn in ten seconds
    const std::string key = "bvk_test_rate_limited_own_minute";
    // Each step: seconds on, what it is asked, then the status, the requests left and,
    // when refused, the wait.
    struct step {
        // Counted from the previous step, not from the start, so the waits add up: the third
        // request comes at 18:31:00.3 and still finds the first window open.
        std::chrono::seconds wait;
        std::string path;
        int status;
        std::string remaining;
        std::string retryAfter;
    };
    const std::vector<step> steps = {
        {0s, "/v1/fixtures", 200, "2", ""},
        {9s, "/v1/account", 200, "1", ""},
        {1s, "/v1/fixtures", 200, "0", ""},  // 18:31:00
        {10s, "/v1/fixtures", 429, "0", "40"},
        {39s, "/v1/fixtures", 429, "0", "1"},
        // The next window opens with the next request, whenever it comes.
        {1s, "/v1/fixtures", 200, "2", ""},  // 18:31:50
    };
    for (const auto& s : steps) {
        f.now += s.wait;
        SCOPED_TRACE(support::utc(f.now));
        const auto r = f.get(s.path, key);
        ASSERT_EQ(r.status, s.status);
        EXPECT_EQ(r.headers.get("X-Brevanta-Rate-Limit"), "3");
        EXPECT_EQ(r.headers.get("X-Brevanta-Rate-Remaining"), s.remaining);
        if (s.status == 429) {
            EXPECT_EQ(r.headers.get("Retry-After"), s.retryAfter);
            // The window opened at 18:30:50.3 and lasts 60 seconds. Both refusals name the same
            // reset, so a refused request doesn't push it back.
            EXPECT_EQ(r.headers.get("X-Brevanta-Rate-Reset"), "2025-03-07T18:31:50Z");
        }
    }
    f.now += 30s;
    const auto usage = parsed(f.get("/v1/account/usage", key));
    const auto rate = usage.root().member("data")->element(0).member("rate_limit");
    ASSERT_TRUE(rate.has_value());
    // The request that opened the second window and this usage read. The two refusals belonged to
    // the window before and aren't carried over.
    EXPECT_EQ(text(*rate, "admitted"), "2");
    EXPECT_EQ(text(*rate, "resets_at"), "2025-03-07T18:32:50Z");
}

}  // namespace
}  // namespace brevanta::sandbox
