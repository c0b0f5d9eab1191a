/*
 * Runs workspace verification against a test HTTP server and a credential store supplied by the
 * fixture, then compares the verified name, expiry, error text and exit code. A test saves a key
 * or a browser session, sets the answer of the account endpoint and calls verify(), so both must
 * be in place before that call. One test sets the app's workspace directly to see when
 * requireWorkspace reuses it and when it asks the server again. The last test calls active()
 * alone, without the fixture, to pin down the expiry boundary.
 */
#include "cli/auth/workspace.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "cli/api/error_output.hpp"
#include "service_fixture.hpp"

namespace brevanta::cli {
namespace {

using namespace std::chrono_literals;
using testing::recordPage;
using testing::serviceTest;

class WorkspaceCheck : public serviceTest {
protected:
    // Uses the fixture's app as it stands at the call, so a clock, credential or server answer
    // changed beforehand takes effect. Calling it again runs the verification again.
    support::result<std::shared_ptr<const verifiedWorkspace>> verify() {
        return verifyWorkspace(t.a, support::backgroundContext());
    }
};

// A status has to be exactly "active", in that letter case. The local_operator mode relaxes this
// for a status that is absent or null; a status such as "paused" is still refused, so the mode
// doesn't override what the server reports.
TEST_F(WorkspaceCheck, StatusAndModeRules) {
    const std::string inactive = "this workspace is not active. Sign in to an active workspace";
    const std::string unverified = "Brevanta could not verify an active workspace.";
    struct identityCase {
        std::string name;
        std::string body;
        std::string message;  // empty: verified
        int code;
    };
    // Two kinds of failure are kept apart. A record that was read but isn't active gives exit code
    // 3, while an answer without exactly one record holding a non-empty string ID gives 6. In the
    // two-record case both are active, so it is the count that fails it.
    const std::vector<identityCase> cases = {
        {"active", recordPage(R"({"id":"w","status":"active"})"), "", 0},
        {"status case matters", recordPage(R"({"id":"w","status":"Active"})"), inactive, 3},
        {"suspended", recordPage(R"({"id":"w","status":"suspended","mode":"live"})"), inactive, 3},
        {"no status", recordPage(R"({"id":"w","mode":"live"})"), inactive, 3},
        {"local operator without status", recordPage(R"({"id":"w","mode":"local_operator"})"), "", 0},
        {"local operator with null status", recordPage(R"({"id":"w","mode":"local_operator","status":null})"), "", 0},
        {"local operator paused", recordPage(R"({"id":"w","mode":"local_operator","status":"paused"})"), inactive, 3},
        {"local operator active", recordPage(R"({"id":"w","mode":"local_operator","status":"active"})"), "", 0},
        {"no ID", recordPage(R"({"name":"Acme","status":"active"})"), unverified, 6},
        {"empty ID", recordPage(R"({"id":"","status":"active"})"), unverified, 6},
        {"ID of the wrong type", recordPage(R"({"id":7,"status":"active"})"), unverified, 6},
        {"two records", R"({"data":[{"id":"a","status":"active"},{"id":"b","status":"active"}],"missing":[],"meta":{}})",
         unverified, 6},
        {"null record", R"({"data":[null],"missing":[],"meta":{}})", unverified, 6},
        {"no envelope", R"({"id":"w","status":"active"})", unverified, 6},
    };
    saveKey("brv_saved_key");
    for (const auto& c : cases) {
        // The key stays the same and the answer is replaced for each case, so a different outcome
        // can come from the body alone.
        server.answer("/v1/account", testing::jsonAnswer(200, c.body));
        const auto verified = verify();
        if (c.message.empty()) {
            // gtest evaluates the streamed text on failure, so error() isn't touched when a value
            // is present.
            EXPECT_TRUE(verified.has_value()) << c.name << ": " << verified.error().message();
            continue;
        }
        // Fatal, because error() below needs a failed result. It ends the whole test, so later
        // cases don't run after it.
        ASSERT_FALSE(verified.has_value()) << c.name;
        EXPECT_EQ(verified.error().message(), c.message) << c.name;
        EXPECT_EQ(exitCode(verified.error()), c.code) << c.name;
    }
}

TEST_F(WorkspaceCheck, ApiKeyWorkspaceNeverExpiresAndIsNamedSafely) {
    saveKey("brv_saved_key");
    answerIdentity(R"({"id":"ws-1","name":"\u001b[31mAcme\tOdds ","status":"active"})");
    const auto verified = verify();
    ASSERT_TRUE(verified.has_value()) << verified.error().message();
    // The leading escape character is gone, the tab reads as a space and the trailing blank is
    // trimmed. The printable rest of the colour sequence, "[31m", stays as ordinary text.
    EXPECT_EQ((*verified)->name, "[31mAcme Odds");
    EXPECT_FALSE((*verified)->expiresAt.has_value());
    // Without an expiry even the largest timestamp counts as active.
    EXPECT_TRUE(active(*verified, support::timestamp::max()));
    // The key went as the key header, nothing else.
    const auto sent = server.requests().at(0).headers;
    EXPECT_EQ(sent.get("X-API-Key"), "brv_saved_key");
    EXPECT_FALSE(sent.contains("Authorization"));
}

TEST_F(WorkspaceCheck, WorkspaceWithoutNameIsNamedByItsID) {
    saveKey("brv_saved_key");
    answerIdentity(R"({"id":"ws-unnamed","status":"active"})");
    const auto verified = verify();
    ASSERT_TRUE(verified.has_value());
    EXPECT_EQ((*verified)->name, "ws-unnamed");
}

// A session passes when the returned ID equals the saved workspace and the credential kind is
// cli_oauth. Either one alone isn't enough, and a missing kind is treated like a wrong one.
TEST_F(WorkspaceCheck, BrowserSessionMustMatchItsWorkspaceAndKind) {
    const std::string mismatch = "The browser session does not match the saved workspace. Sign in again.";
    const std::string a(testing::workspaceA);
    const std::string b(testing::workspaceB);
    struct sessionCase {
        std::string name;
        std::string identity;
        std::string message;
    };
    const std::vector<sessionCase> cases = {
        {"same workspace", R"({"id":")" + a + R"(","status":"active","credential_kind":"cli_oauth"})", ""},
        {"other workspace", R"({"id":")" + b + R"(","status":"active","credential_kind":"cli_oauth"})", mismatch},
        {"upper-case ID",
         R"({"id":")" + std::string("0F8E6A52-3C1D-4B7E-9A2F-5D6C7B8A9E01") +
             R"(","status":"active","credential_kind":"cli_oauth"})",
         mismatch},
        {"key credential kind", R"({"id":")" + a + R"(","status":"active","credential_kind":"api_key"})", mismatch},
        {"no credential kind", R"({"id":")" + a + R"(","status":"active"})", mismatch},
    };
    saveSession(a);
    for (const auto& c : cases) {
        answerIdentity(c.identity);
        const auto verified = verify();
        if (c.message.empty()) {
            ASSERT_TRUE(verified.has_value()) << c.name << ": " << verified.error().message();
            // The identity answer carries no expiry, so the expected time can't have come from the
            // server's record.
            EXPECT_EQ((*verified)->expiresAt, support::parseRFC3339("2025-03-07T19:30:00Z").value) << c.name;
            continue;
        }
        ASSERT_FALSE(verified.has_value()) << c.name;
        EXPECT_EQ(verified.error().message(), c.message) << c.name;
        EXPECT_EQ(exitCode(verified.error()), 6) << c.name;
    }
    // The session went as a bearer token bound to its workspace.
    const auto sent = server.requests().at(0).headers;
    EXPECT_EQ(sent.get("Authorization"), "Bearer " + std::string(testing::accessToken));
    EXPECT_EQ(sent.get("X-Brevanta-CLI-Workspace"), a);
    EXPECT_FALSE(sent.contains("X-API-Key"));
}

// Both checks would fail here: the status is closed and the ID isn't the saved one. Expecting the
// inactive message fixes which check comes first.
TEST_F(WorkspaceCheck, InactiveWorkspaceFailsBeforeTheSessionComparison) {
    saveSession(testing::workspaceA);
    answerIdentity(R"({"id":"someone-else","status":"closed","credential_kind":"cli_oauth"})");
    const auto verified = verify();
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(verified.error().message(), "this workspace is not active. Sign in to an active workspace");
}

TEST_F(WorkspaceCheck, SessionThatRunsOutDuringTheRequestHasExpired) {
    // This expiry must fall after the first clock reading and before start + 2s. Still valid at
    // lookup, the session lets the request go out; expired at the later reading, it turns a
    // matching, active answer into a sign-in failure.
    saveSession(testing::workspaceA, "2025-03-07T18:30:01Z");
    answerIdentity(R"({"id":")" + std::string(testing::workspaceA) + R"(","status":"active","credential_kind":"cli_oauth"})");
    // The first reading is the credential lookup's; the check afterwards sees a later time.
    auto reads = std::make_shared<std::atomic<int>>(0);
    // The counter sits behind a shared pointer, so copies of this callable count on the same
    // total. Post-increment yields the old value: the first call sees 0 and returns start, the
    // second sees 1 and returns start + 2s, as do later ones.
    t.a.now = [reads] {
        const auto start = support::parseRFC3339(testing::testNow).value.value();
        return (*reads)++ == 0 ? start : start + 2s;
    };
    const auto verified = verify();
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(verified.error().message(), "browser sign-in expired. Run brevanta auth browser");
    EXPECT_EQ(exitCode(verified.error()), 3);
    // Verification never changes the store.
    EXPECT_TRUE(store->entry(browserService, user()).has_value());
}

TEST_F(WorkspaceCheck, CredentialAndRequestErrorsPassUnchanged) {
    auto nobody = verify();
    ASSERT_FALSE(nobody.has_value());
    // The error equals notSignedIn() itself, and the zero request count below shows that the
    // lookup failed before anything was sent.
    EXPECT_EQ(nobody.error(), notSignedIn());
    EXPECT_EQ(server.requestCount(), 0U);

    // From here the app has a key, so verification gets as far as the server. The expected message
    // holds the status and the code but not the sentence about the revoked key.
    saveKey("brv_saved_key");
    server.answer("/v1/account", testing::problemAnswer(401, "invalid_key", "The key was revoked"));
    const auto revoked = verify();
    ASSERT_FALSE(revoked.has_value());
    EXPECT_EQ(revoked.error().message(), "HTTP 401 invalid_key");
    EXPECT_EQ(exitCode(revoked.error()), 3);
}

TEST_F(WorkspaceCheck, RequireWorkspaceTrustsAnActiveVerificationOnly) {
    const auto start = support::parseRFC3339(testing::testNow).value.value();
    // Nobody is signed in: any request would fail.
    t.a.workspace = std::make_shared<const verifiedWorkspace>(verifiedWorkspace{.name = "Acme", .expiresAt = start + 1s});
    EXPECT_TRUE(requireWorkspace(t.a, support::backgroundContext()).has_value());
    t.a.workspace = std::make_shared<const verifiedWorkspace>(verifiedWorkspace{.name = "Acme"});
    EXPECT_TRUE(requireWorkspace(t.a, support::backgroundContext()).has_value());
    EXPECT_EQ(server.requestCount(), 0U);
    // Neither the server nor the store was consulted, so the held verification alone satisfied
    // both calls.
    EXPECT_EQ(store->gets(), 0);

    // Expired exactly now: verified again, and the result isn't kept.
    t.a.workspace = std::make_shared<const verifiedWorkspace>(verifiedWorkspace{.name = "Acme", .expiresAt = start});
    saveKey("brv_saved_key");
    answerIdentity();
    EXPECT_TRUE(requireWorkspace(t.a, support::backgroundContext()).has_value());
    EXPECT_TRUE(requireWorkspace(t.a, support::backgroundContext()).has_value());
    // Two calls, two requests. Had the first call kept its fresh result, which has no expiry for a
    // key, the second would have sent nothing.
    EXPECT_EQ(server.requestCount(), 2U);
    EXPECT_EQ(t.a.workspace->expiresAt, start);
}

// The expiry is exclusive: one nanosecond after now is still active, an expiry equal to now isn't.
// A null pointer counts as inactive, and a default-constructed workspace is active because it has
// no expiry.
TEST(WorkspaceActive, MissingExpiredAndUnlimited) {
    const auto now = support::parseRFC3339(testing::testNow).value.value();
    EXPECT_FALSE(active(nullptr, now));
    EXPECT_TRUE(active(std::make_shared<const verifiedWorkspace>(), now));
    EXPECT_TRUE(active(std::make_shared<const verifiedWorkspace>(verifiedWorkspace{.expiresAt = now + 1ns}), now));
    EXPECT_FALSE(active(std::make_shared<const verifiedWorkspace>(verifiedWorkspace{.expiresAt = now}), now));
    EXPECT_FALSE(active(std::make_shared<const verifiedWorkspace>(verifiedWorkspace{.expiresAt = now - 1s}), now));
}

}  // namespace
}  // namespace brevanta::cli
