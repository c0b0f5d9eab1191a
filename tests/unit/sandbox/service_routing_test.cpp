// Routing, credentials and problem documents of the sandbox's API origin.
#include <gtest/gtest.h>

#include <set>

#include "service_fixture.hpp"

namespace brevanta::sandbox {
namespace {

// Sends requests straight to the service through the fixture and checks the status, the headers
// and the JSON of what comes back. The order of the subjects follows a request inward: path and
// method, then the credential, then the filters, then what the workspace may see. Refusals are
// problem documents, told apart by their "code" member and, for bad parameters, by a list that
// names them. Log lines and the clock are read or set on the fixture, so each test builds its own
// and starts afresh.
TEST(SandboxRouting, EveryAnswerCarriesItsOwnRequestIDAndALogLineWithoutSecrets) {
    serviceFixture f;
    const std::vector<std::string> targets{"/catalogue/v1", "/v1/account", "/v1/nope", "/v1/fixtures?sport=darts"};
    std::set<std::string> ids;
    for (const auto& t : targets) {
        const auto r = f.get(t);
        const std::string id = r.headers.get("X-Request-ID");
        EXPECT_TRUE(id.starts_with("req_")) << t;
        ids.insert(id);
    }
    // The set drops repeats, so a reused request ID would make it smaller than the list of
    // targets.
    EXPECT_EQ(ids.size(), targets.size());
    ASSERT_EQ(f.logs.size(), targets.size());
    // Log lines follow the order of the requests, so index 1 is the account call. The 20
    // characters take in the space after the path.
    EXPECT_EQ(f.logs[1].substr(0, 20), "api GET /v1/account ");
    for (const auto& line : f.logs) {
        EXPECT_EQ(line.find(demoKey), std::string::npos) << line;
        EXPECT_EQ(line.find("sport="), std::string::npos) << "the query stays out of the log: " << line;
    }
    // The fourth target asks for a sport that the service refuses. The spaces around 422 keep it
    // from matching digits inside a longer number.
    EXPECT_NE(f.logs[3].find(" 422 "), std::string::npos) << f.logs[3];
}

TEST(SandboxRouting, UnknownPathsMethodsAndTargetsGetProblemDocuments) {
    serviceFixture f;
    struct refusal {
        std::string method;
        std::string target;
        int status;
        std::string code;
    };
    // The last three targets fail before any routing matters: "*" has no leading slash, %zz is not
    // hexadecimal and %4 is cut short. The stream's path exists, but a plain GET without an
    // upgrade gets 426.
    const std::vector<refusal> cases{
        {"GET", "/v1/unknown", 404, "not_found"},
        {"GET", "/v1/ws", 426, "upgrade_required"},
        {"POST", "/v1/odds", 405, "method_not_allowed"},
        {"DELETE", "/catalogue/v1", 405, "method_not_allowed"},
        {"GET", "*", 400, "malformed_request"},
        {"GET", "/v1/fixtures?sport=%zz", 400, "malformed_request"},
        {"GET", "/v1/fixtures?sport=%4", 400, "malformed_request"},
    };
    for (const auto& c : cases) {
        const auto r = f.get(c.target, demoKey, {}, c.method);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(r.headers.get("Content-Type"), "application/problem+json");
        const auto doc = parsed(r);
        EXPECT_EQ(text(doc.root(), "code"), c.code);
        EXPECT_EQ(text(doc.root(), "status"), std::to_string(c.status));
        // The body repeats the ID from the header, so a saved problem document can still be
        // matched to its answer.
        EXPECT_EQ(text(doc.root(), "request_id"), r.headers.get("X-Request-ID"));
        EXPECT_FALSE(text(doc.root(), "detail").empty());
    }
    EXPECT_EQ(f.get("/v1/odds", demoKey, {}, "POST").headers.get("Allow"), "GET");
}

TEST(SandboxRouting, UnknownAndRepeatedParametersAreNamed) {
    serviceFixture f;
    const auto r = f.get("/v1/fixtures?sport=football&colour=red&sport=tennis");
    ASSERT_EQ(r.status, 400);
    const auto doc = parsed(r);
    const auto params = doc.root().member("invalid_params");
    ASSERT_TRUE(params.has_value());
    // Both faults come back in one answer, and the first, valid use of "sport" adds no entry of
    // its own.
    ASSERT_EQ(params->size(), 2U);
    EXPECT_EQ(text(params->element(0), "name"), "colour");
    EXPECT_EQ(text(params->element(0), "reason"), "unknown parameter");
    EXPECT_EQ(text(params->element(1), "name"), "sport");
    EXPECT_EQ(text(params->element(1), "reason"), "given more than once");
}

TEST(SandboxCredentials, RefusalsAre401ProblemsWithTheirReason) {
    serviceFixture f;
    struct attempt {
        std::string key;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string code;
    };
    // A key and a token together are a conflict, even when the key is good. The same unknown token
    // gets two different codes: without the client's marker header it is refused for that, before
    // anyone hears whether the token is known. A Basic header counts as no credential at all.
    const std::vector<attempt> cases{
        {"", {}, "credential_required"},
        {"bvk_nobody", {}, "invalid_api_key"},
        {std::string(demoKey), {{"Authorization", "Bearer a.b.c"}}, "credential_conflict"},
        {"", {{"Authorization", "Bearer unknown.token.here"}, {"X-Brevanta-CLI-OAuth", "1"}}, "invalid_token"},
        {"", {{"Authorization", "Bearer unknown.token.here"}}, "cli_oauth_required"},
        {"", {{"Authorization", "Basic dXNlcjpwYXNz"}}, "credential_required"},
    };
    for (const auto& c : cases) {
        const auto r = f.get("/v1/account", c.key, c.headers);
        EXPECT_EQ(r.status, 401) << c.code;
        EXPECT_EQ(text(parsed(r).root(), "code"), c.code);
        EXPECT_FALSE(r.headers.contains("X-Brevanta-Rate-Remaining"));
    }
}

TEST(SandboxCredentials, PublicPathsNeverNeedAKeyAndIgnoreABadOne) {
    serviceFixture f;
    // No key, an unknown one and a good one must all give 200 here, though the unknown key gets
    // 401 on the account path.
    for (const std::string& key : std::vector<std::string>{"", "bvk_nobody", std::string(demoKey)}) {
        EXPECT_EQ(f.get("/catalogue/v1", key).status, 200) << key;
        EXPECT_EQ(f.get("/v1/auth/cli", key).status, 200) << key;
    }
}

TEST(SandboxCredentials, EveryTestKeyOpensItsOwnWorkspace) {
    serviceFixture f;
    std::set<std::string> ids;
    std::size_t keys = 0;
    for (const auto& k : testKeys()) {
        // Leaves out the keys that stand for a fault, since the account read below needs an intact
        // answer.
        if (k.fault != faultKind::none) continue;  // their answers are broken on purpose
        ++keys;
        const auto r = f.get("/v1/account", k.key);
        ASSERT_EQ(r.status, 200) << k.key;
        ids.insert(text(parsed(r).root().member("data")->element(0), "id"));
    }
    // Adds the workspace of the fixture's default key, which the loop did not visit.
    ids.insert(text(parsed(f.get("/v1/account")).root().member("data")->element(0), "id"));
    // Adding a key without a fault to testKeys(), or removing one, means changing this number.
    EXPECT_EQ(keys, 19U);
    // 19 test keys and the default one must give 20 different IDs. Two keys that shared a
    // workspace would leave the set one short.
    EXPECT_EQ(ids.size(), keys + 1);
}

TEST(SandboxCredentials, ABrowserSessionReadsAsCLIOAuthUntilItExpires) {
    serviceFixture f;
    workspace& demo = f.svc->state().workspaces.demo();
    // Registers the token directly with the service's state, so no sign-in is needed. It runs out
    // one hour after the fixture's current time.
    f.svc->state().workspaces.addSession("hdr.payload.sig", demo, f.now + 1h);
    const std::vector<std::pair<std::string, std::string>> bearer{{"Authorization", "Bearer hdr.payload.sig"},
                                                                  {"X-Brevanta-CLI-OAuth", "1"}};

    const auto identity = f.get("/v1/account", "", bearer);
    ASSERT_EQ(identity.status, 200);
    const auto identityDoc = parsed(identity);
    const auto record = identityDoc.root().member("data")->element(0);
    EXPECT_EQ(text(record, "credential_kind"), "cli_oauth");
    EXPECT_EQ(text(record, "id"), demo.terms().id);

    auto bound = bearer;
    // The workspace header is appended last, so bound.back() below changes that header and nothing
    // else.
    bound.emplace_back("X-Brevanta-CLI-Workspace", demo.terms().id);
    EXPECT_EQ(f.get("/v1/account", "", bound).status, 200);
    bound.back().second = "00000000-0000-4000-8000-000000000000";
    EXPECT_EQ(text(parsed(f.get("/v1/account", "", bound)).root(), "code"), "workspace_mismatch");
    // Without the command-line client's marker the token is not taken.
    EXPECT_EQ(text(parsed(f.get("/v1/account", "", {bearer.front()})).root(), "code"), "cli_oauth_required");

    // The clock now stands exactly at the expiry time, and the token is already refused: a session
    // is good before that moment but not at it.
    f.now += 1h;
    EXPECT_EQ(text(parsed(f.get("/v1/account", "", bearer)).root(), "code"), "invalid_token");
}

TEST(SandboxCredentials, OnlyBrowserSessionsHearOfTheInternalPairs) {
    serviceFixture f;
    f.svc->state().workspaces.addSession("a.b.c", f.svc->state().workspaces.demo(), f.now + 1h);
    const auto withKey = f.get("/v1/account/data-access");
    ASSERT_EQ(withKey.status, 200);
    EXPECT_FALSE(withKey.headers.contains("X-Brevanta-Internal-Odds-Pairs"));
    // The same path and the same demo workspace as the call with a key, so the kind of credential
    // accounts for the two extra headers.
    const auto withSession =
        f.get("/v1/account/data-access", "", {{"Authorization", "Bearer a.b.c"}, {"X-Brevanta-CLI-OAuth", "1"}});
    EXPECT_EQ(withSession.headers.get("X-Brevanta-Internal-Odds-Pairs"), "40:football");
    EXPECT_EQ(withSession.headers.get("X-Brevanta-Internal-Fixture-Pairs"), "12:tennis");
}

TEST(SandboxProblems, MalformedFiltersAre400AndUnservableOnes422) {
    serviceFixture f;
    struct filterCase {
        std::string query;
        int status;
        std::string param;
    };
    // A value that can't be read gets 400: a word for a number, an empty sport, a gap in a list. A
    // readable value that can't be served gets 422, such as a limit of 0 or a sport in the wrong
    // case. A cursor that doesn't decode is among the 400s.
    const std::vector<filterCase> cases{
        {"limit=ten", 400, "limit"},
        {"sport=", 400, "sport"},
        {"bookmakers=4,,7", 400, "bookmakers"},
        {"limit=0", 422, "limit"},
        {"limit=51", 422, "limit"},
        {"sport=Football", 422, "sport"},
        {"sport=golf", 422, "sport"},
        {"bookmakers=4,pinnacle", 422, "bookmakers"},
        {"bookmakers=999", 422, "bookmakers"},
        {"fixture=12345", 422, "fixture"},
        {"cursor=abc", 400, "cursor"},
    };
    for (const auto& c : cases) {
        const auto r = f.get("/v1/fixtures?" + c.query);
        EXPECT_EQ(r.status, c.status) << c.query;
        const auto doc = parsed(r);
        const auto params = doc.root().member("invalid_params");
        // Stops here when the list is missing or empty, because the next check reads its first
        // element.
        ASSERT_TRUE(params && params->size() >= 1) << c.query;
        EXPECT_EQ(text(params->element(0), "name"), c.param) << c.query;
        EXPECT_FALSE(r.headers.contains("X-Brevanta-Credit-Cost")) << "refused reads cost nothing: " << c.query;
    }
    // 33 bookmaker IDs: too many, whatever they are.
    std::string many = "bookmakers=4";
    for (int i = 0; i < 32; ++i) many += ",7";
    EXPECT_EQ(f.get("/v1/odds?" + many).status, 422);
}

TEST(SandboxProblems, ScopesOutsideTheGrantsAre403WithTheGapsListed) {
    serviceFixture f;
    const auto refused = f.get("/v1/fixtures?bookmakers=12&sport=basketball");
    ASSERT_EQ(refused.status, 403);
    const auto doc = parsed(refused);
    EXPECT_EQ(text(doc.root(), "code"), "scope_not_granted");
    const auto missing = doc.root().member("missing");
    // One bookmaker and one sport were asked for, so there is one gap to report.
    ASSERT_TRUE(missing && missing->size() == 1);
    EXPECT_EQ(text(missing->element(0), "bookmaker_id"), "12");
    EXPECT_EQ(text(missing->element(0), "reason"), "not_entitled");

    // Fixtures only: the list opens, the odds don't.
    EXPECT_EQ(f.get("/v1/fixtures?bookmakers=12&sport=tennis").status, 200);
    const auto odds = f.get("/v1/odds?bookmakers=12&sport=tennis");
    ASSERT_EQ(odds.status, 403);
    // The code stays a 403 as above, but the reason differs: this scope is granted for fixtures
    // and not for odds.
    EXPECT_EQ(text(parsed(odds).root().member("missing")->element(0), "reason"), "fixtures_only");

    // Part of the scope granted: a page, and the rest as missing coverage.
    const auto mixed = f.get("/v1/fixtures?bookmakers=4,12&sport=basketball&limit=1");
    ASSERT_EQ(mixed.status, 200);
    const auto page = parsed(mixed);
    EXPECT_EQ(text(page.root().member("missing")->element(0), "bookmaker_id"), "12");
    const auto coverage = page.root().member("meta")->member("bookmakers");
    // Coverage lists both bookmakers that were asked for, including the one that gave no rows.
    ASSERT_EQ(coverage->size(), 2U);
    EXPECT_EQ(text(coverage->element(1), "status"), "unavailable");
}

TEST(SandboxProblems, AnInactiveWorkspaceMayOnlySeeWhoItIs) {
    serviceFixture f(workspaceState::inactive);
    const auto identity = f.get("/v1/account");
    ASSERT_EQ(identity.status, 200);
    EXPECT_EQ(text(parsed(identity).root().member("data")->element(0), "status"), "suspended");
    // Usage stays readable along with the identity, while the paths in the loop below are closed.
    EXPECT_EQ(f.get("/v1/account/usage").status, 200);
    for (const std::string path :
         {"/v1/account/entitlements", "/v1/account/coverage", "/v1/account/data-access", "/v1/fixtures", "/v1/odds"}) {
        const auto r = f.get(path);
        EXPECT_EQ(r.status, 403) << path;
        EXPECT_EQ(text(parsed(r).root(), "code"), "workspace_inactive") << path;
    }
}

}  // namespace
}  // namespace brevanta::sandbox
