#include "cli/auth/credentials.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/api/error_output.hpp"
#include "cli/app/build_settings.hpp"
#include "harness/memory_credentials.hpp"
#include "harness/test_app.hpp"

namespace brevanta::cli {
namespace {

using namespace std::chrono_literals;
using testing::memoryCredentials;
using testing::testApp;

constexpr std::string_view workspaceID = "0b7c2d1e-4f3a-4c5b-9d8e-7f6a5b4c3d2e";
constexpr std::string_view token = "eyJhbGciOiJFUzI1NiJ9.eyJzdWIiOiJ1In0.c2lnbmF0dXJl";
constexpr std::string_view storedKey = "bvk_live_stored";
constexpr std::string_view envKey = "bvk_live_environment";
constexpr std::string_view otherOrigin = "https://api.staging.example";

const std::string unavailable = "credential store unavailable. Use BREVANTA_API_KEY with the default profile";
const std::string sessionInvalid = "saved browser sign-in is invalid. Run brevanta auth browser";
const std::string sessionExpired = "browser sign-in expired. Run brevanta auth browser";
const std::string keyInvalid = "stored API key is invalid. Run brevanta auth login";
const std::string envInvalid = "BREVANTA_API_KEY is invalid";
const std::string nobody = "sign in with brevanta auth browser, or connect an API key with brevanta auth login";

// The test app's clock reads 2025-03-07T18:30:00Z.
const std::string nowText = "2025-03-07T18:30:00Z";

std::string session(std::string_view expires, std::string_view workspace = workspaceID, std::string_view tok = token) {
    return fmt::format(R"({{"access_token":"{}","workspace":"{}","expires_at":"{}"}})", tok, workspace, expires);
}

struct fixture {
    testApp t;
    std::shared_ptr<memoryCredentials> store = std::make_shared<memoryCredentials>();

    explicit fixture(std::string profile = "default", std::string origin = std::string(build::apiOrigin)) {
        t.a.credentials = store;
        t.a.profile = std::move(profile);
        t.a.origin = std::move(origin);
    }
    std::string name() const { return credentialName(t.a); }
};

TEST(Credentials, GetCredentialPrecedenceAndFailures) {
    struct credentialCase {
        std::string label;
        std::string profile = "default";
        std::string origin = std::string(build::apiOrigin);
        std::string env;
        std::optional<std::string> storedSession;
        std::optional<std::string> storedKey;
        bool storeFails = false;
        // Expected: a key, or a token with its workspace, or an error with its exit code.
        std::string key;
        std::string token;
        std::string message;
        int code = 0;
        std::optional<int> gets;  // store lookups made, when it matters
    };
    const std::string key512(512, 'k');
    const std::string key513(513, 'k');
    const std::vector<credentialCase> cases = {
        {.label = "environment key wins over everything stored",
         .env = std::string(envKey),
         .storedSession = session("2025-03-08T00:00:00Z"),
         .storedKey = std::string(storedKey),
         .key = std::string(envKey),
         .gets = 0},
        {.label = "environment key of 512 bytes", .env = key512, .key = key512, .gets = 0},
        {.label = "environment key of 513 bytes",
         .env = key513,
         .storedKey = std::string(storedKey),
         .message = envInvalid,
         .code = 3,
         .gets = 0},
        {.label = "environment key with a space",
         .env = "bvk live",
         .storedKey = std::string(storedKey),
         .message = envInvalid,
         .code = 3,
         .gets = 0},
        {.label = "environment key used even when the store fails",
         .env = std::string(envKey),
         .storeFails = true,
         .key = std::string(envKey),
         .gets = 0},
        {.label = "empty environment key counts as unset",
         .env = "",
         .storedKey = std::string(storedKey),
         .key = std::string(storedKey)},
        {.label = "another profile ignores the environment key",
         .profile = "work",
         .env = std::string(envKey),
         .storedKey = std::string(storedKey),
         .key = std::string(storedKey)},
        {.label = "another profile ignores even an invalid environment key",
         .profile = "work",
         .env = "bad key",
         .message = nobody,
         .code = 3},
        {.label = "profile names are exact",
         .profile = "Default",
         .env = std::string(envKey),
         .storedKey = std::string(storedKey),
         .key = std::string(storedKey)},
        {.label = "another origin ignores the environment key",
         .origin = std::string(otherOrigin),
         .env = std::string(envKey),
         .storedKey = std::string(storedKey),
         .key = std::string(storedKey)},
        {.label = "another origin with nothing stored",
         .origin = std::string(otherOrigin),
         .env = std::string(envKey),
         .message = nobody,
         .code = 3},
        {.label = "valid session wins over a stored key",
         .storedSession = session("2025-03-07T18:30:01Z"),
         .storedKey = std::string(storedKey),
         .token = std::string(token),
         .gets = 1},
        {.label = "session with fractional expiry just ahead",
         .storedSession = session("2025-03-07T18:30:00.000000001Z"),
         .token = std::string(token)},
        {.label = "session read with folded member names and unknown members",
         .storedSession =
             fmt::format(R"({{"Access_Token":"{}","WORKSPACE":"{}","Expires_At":"2025-03-08T00:00:00+02:00","scope":"read"}})",
                         token, workspaceID),
         .token = std::string(token)},
        {.label = "session one second past its expiry masks the key",
         .storedSession = session("2025-03-07T18:29:59Z"),
         .storedKey = std::string(storedKey),
         .message = sessionExpired,
         .code = 3,
         .gets = 1},
        {.label = "session expiring exactly now", .storedSession = session(nowText), .message = sessionExpired, .code = 3},
        {.label = "session without expiry",
         .storedSession = fmt::format(R"({{"access_token":"{}","workspace":"{}"}})", token, workspaceID),
         .message = sessionExpired,
         .code = 3},
        {.label = "session without workspace masks a valid key",
         .storedSession = fmt::format(R"({{"access_token":"{}","expires_at":"2025-03-08T00:00:00Z"}})", token),
         .storedKey = std::string(storedKey),
         .message = sessionInvalid,
         .code = 3,
         .gets = 1},
        {.label = "session that is not JSON",
         .storedSession = "access_token=abc",
         .storedKey = std::string(storedKey),
         .message = sessionInvalid,
         .code = 3},
        {.label = "session that is a JSON array", .storedSession = "[]", .message = sessionInvalid, .code = 3},
        {.label = "session with a numeric expiry",
         .storedSession = fmt::format(R"({{"access_token":"{}","workspace":"{}","expires_at":1741400000}})", token, workspaceID),
         .message = sessionInvalid,
         .code = 3},
        {.label = "session with a malformed expiry", .storedSession = session("tomorrow"), .message = sessionInvalid, .code = 3},
        {.label = "session with a two-segment token",
         .storedSession = session("2025-03-08T00:00:00Z", workspaceID, "abc.def"),
         .message = sessionInvalid,
         .code = 3},
        {.label = "session with an upper-case workspace",
         .storedSession = session("2025-03-08T00:00:00Z", "0B7C2D1E-4F3A-4C5B-9D8E-7F6A5B4C3D2E"),
         .message = sessionInvalid,
         .code = 3},
        {.label = "expired and malformed session is reported as invalid",
         .storedSession = session("2020-01-01T00:00:00Z", "not-a-uuid"),
         .message = sessionInvalid,
         .code = 3},
        {.label = "stored key", .storedKey = std::string(storedKey), .key = std::string(storedKey), .gets = 2},
        {.label = "stored key of 512 bytes", .storedKey = key512, .key = key512},
        {.label = "stored key of 513 bytes", .storedKey = key513, .message = keyInvalid, .code = 3},
        {.label = "stored key with a trailing space", .storedKey = "bvk_live ", .message = keyInvalid, .code = 3},
        {.label = "stored empty key", .storedKey = "", .message = keyInvalid, .code = 3},
        {.label = "nothing stored", .message = nobody, .code = 3, .gets = 2},
        {.label = "store fails",
         .storedKey = std::string(storedKey),
         .storeFails = true,
         .message = unavailable,
         .code = 6,
         .gets = 1},
        {.label = "store fails for another profile",
         .profile = "work",
         .env = std::string(envKey),
         .storeFails = true,
         .message = unavailable,
         .code = 6},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fixture f(c.profile, c.origin);
        f.t.env["BREVANTA_API_KEY"] = c.env;
        if (c.storedSession) f.store->put(browserService, f.name(), *c.storedSession);
        if (c.storedKey) f.store->put(keyService, f.name(), *c.storedKey);
        f.store->fail(memoryCredentials::operation::get, c.storeFails);
        const std::size_t entriesBefore = f.store->size();

        const auto got = getCredential(f.t.a, support::backgroundContext());

        if (c.message.empty()) {
            ASSERT_TRUE(got.has_value()) << got.error().message();
            EXPECT_EQ(got->key, c.key);
            EXPECT_EQ(got->browser.AccessToken, c.token);
            EXPECT_EQ(got->browser.Workspace, c.token.empty() ? "" : workspaceID);
            EXPECT_EQ(got->browser.ExpiresAt.has_value(), !c.token.empty());
            EXPECT_TRUE(got->valid());
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().message(), c.message);
            EXPECT_EQ(exitCode(got.error()), c.code);
            EXPECT_EQ(got.error().find<commandError>() != nullptr, c.code == 3);
        }
        if (c.gets) {
            EXPECT_EQ(f.store->gets(), *c.gets);
        }
        // A lookup never changes the store.
        EXPECT_EQ(f.store->size(), entriesBefore);
    }
}

TEST(Credentials, SessionKeepsItsExpiry) {
    fixture f;
    f.store->put(browserService, f.name(), session("2025-03-07T19:30:00.5Z"));
    const auto got = getCredential(f.t.a, support::backgroundContext());
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(got->browser.ExpiresAt, support::timestamp(std::chrono::seconds(1'741'375'800) + 500ms));
}

TEST(Credentials, NobodySignedInIsTheSameErrorEveryTime) {
    fixture f;
    const auto first = getCredential(f.t.a, support::backgroundContext());
    const auto second = getCredential(f.t.a, support::backgroundContext());
    ASSERT_FALSE(first.has_value());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(first.error(), notSignedIn());
    EXPECT_EQ(second.error(), notSignedIn());
    EXPECT_TRUE(first.error().contains(notSignedIn()));
    EXPECT_EQ(exitCode(notSignedIn()), 3);
    EXPECT_EQ(notSignedIn().message(), nobody);

    // Another profile and another origin see the same shared value.
    fixture other("work", std::string(otherOrigin));
    const auto third = getCredential(other.t.a, support::backgroundContext());
    ASSERT_FALSE(third.has_value());
    EXPECT_EQ(third.error(), notSignedIn());
}

TEST(Credentials, OtherFailuresAreNotNobodySignedIn) {
    fixture f;
    f.store->fail(memoryCredentials::operation::get);
    const auto failed = getCredential(f.t.a, support::backgroundContext());
    ASSERT_FALSE(failed.has_value());
    EXPECT_FALSE(failed.error().contains(notSignedIn()));
    EXPECT_FALSE(failed.error().contains(platform::credentialNotFound()));
}

TEST(Credentials, AStoreLookupEndedByTheContextKeepsItsEnd) {
    // A lookup interrupted at an unlock prompt is neither an unavailable store nor
    // nobody signed in: the interrupt, or the deadline, carries on to the exit code.
    struct endedCase {
        const char* label;
        bool timedOut;
        int code;
    };
    const endedCase cases[] = {
        {"interrupted", false, 130},
        {"past its deadline", true, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fixture f;
        f.store->put(browserService, f.name(), session("2025-03-07T19:30:00Z"));
        f.store->put(keyService, f.name(), storedKey);
        const auto scope = c.timedOut ? support::withTimeout(support::backgroundContext(), 0ms)
                                      : support::withCancel(support::backgroundContext());
        if (!c.timedOut) scope.cancel();
        scope.ctx()->wait();

        const auto got = getCredential(f.t.a, scope.ctx());
        ASSERT_FALSE(got.has_value());
        EXPECT_TRUE(got.error().contains(c.timedOut ? support::deadlineExceeded() : support::canceled()));
        EXPECT_NE(got.error().message(), unavailable);
        EXPECT_FALSE(got.error().contains(notSignedIn()));
        EXPECT_EQ(exitCode(got.error()), c.code);
    }
}

TEST(Credentials, EntriesAreNamedByOriginAndProfile) {
    fixture f("work", "https://api.example");
    EXPECT_EQ(credentialName(f.t.a), "https://api.example/work");
    // Only the entries of the active profile are read.
    f.store->put(keyService, "https://api.example/default", storedKey);
    f.store->put(keyService, std::string(build::apiOrigin) + "/work", storedKey);
    const auto got = getCredential(f.t.a, support::backgroundContext());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), notSignedIn());
    f.store->put(keyService, "https://api.example/work", "bvk_work");
    ASSERT_TRUE(getCredential(f.t.a, support::backgroundContext()).has_value());
    EXPECT_EQ(getCredential(f.t.a, support::backgroundContext())->key, "bvk_work");
}

TEST(Credentials, ValidKey) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {"k", true},
        {"!", true},
        {"~", true},
        {"bvk_live_0123456789abcdef", true},
        {std::string(512, '~'), true},
        {std::string(513, 'a'), false},
        {"a b", false},
        {" key", false},
        {"key\t", false},
        {"key\n", false},
        {std::string("k\0y", 3), false},
        {"k\x7fy", false},
        {"cl\xc3\xa9", false},
    };
    for (const auto& [key, valid] : cases) {
        EXPECT_EQ(validKey(key), valid) << '"' << key << "\" (" << key.size() << " bytes)";
    }
}

TEST(Credentials, ValidOAuthToken) {
    const auto sized = [](std::size_t size) {
        std::string t = "a.b.";
        t.append(size - t.size(), 'c');
        return t;
    };
    const std::vector<std::pair<std::string, bool>> cases = {
        {std::string(token), true},
        {"a.b.c", true},
        {"A-_z.09.Zz_-", true},
        {sized(8192), true},
        {sized(8193), false},
        {"", false},
        {"a.b", false},
        {"a..c", false},
        {".b.c", false},
        {"a.b.", false},
        {"a.b.c.d", false},
        {"a.b.c\n", false},
        {"a.b.c ", false},
        {"a+b.c.d", false},
        {"a/b.c.d", false},
        {"a.b.c=", false},
    };
    for (const auto& [tok, valid] : cases) {
        EXPECT_EQ(validOAuthToken(tok), valid) << tok.substr(0, 40) << " (" << tok.size() << " bytes)";
    }
}

TEST(Credentials, LowerCaseUUID) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {std::string(workspaceID), true},
        {"00000000-0000-0000-0000-000000000000", true},
        {"ffffffff-ffff-ffff-ffff-ffffffffffff", true},
        {"", false},
        {"0B7C2D1E-4F3A-4C5B-9D8E-7F6A5B4C3D2E", false},
        {"0b7c2d1e-4f3a-4c5b-9d8e-7f6a5b4c3d2", false},
        {"0b7c2d1e-4f3a-4c5b-9d8e-7f6a5b4c3d2ef", false},
        {"0b7c2d1e4f3a-4c5b-9d8e-7f6a5b4c3d2e0", false},
        {"0b7c2d1e-4f3a-4c5b-9d8e-7f6a5b4c3d2g", false},
        {"{0b7c2d1e-4f3a-4c5b-9d8e-7f6a5b4c3d2e}", false},
        {"0b7c2d1e_4f3a_4c5b_9d8e_7f6a5b4c3d2e", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(lowerCaseUUID(text), valid) << text;
}

requestCredential credentialOf(std::string key, std::string tok, std::string workspace = {}) {
    requestCredential c;
    c.key = std::move(key);
    c.browser.AccessToken = std::move(tok);
    c.browser.Workspace = std::move(workspace);
    return c;
}

TEST(Credentials, RequestCredentialValid) {
    struct validCase {
        std::string label;
        requestCredential credential;
        bool valid;
    };
    auto expired = credentialOf("", std::string(token), std::string(workspaceID));
    expired.browser.ExpiresAt = support::timestamp(std::chrono::seconds(0));
    const std::vector<validCase> cases = {
        {"key", credentialOf(std::string(storedKey), ""), true},
        {"token with workspace", credentialOf("", std::string(token), std::string(workspaceID)), true},
        {"token with empty workspace", credentialOf("", std::string(token)), true},
        {"expiry plays no part", expired, true},
        {"key and token", credentialOf(std::string(storedKey), std::string(token)), false},
        {"nothing", credentialOf("", ""), false},
        {"malformed key", credentialOf("bvk live", ""), false},
        {"malformed token", credentialOf("", "abc.def"), false},
        {"upper-case workspace", credentialOf("", std::string(token), "0B7C2D1E-4F3A-4C5B-9D8E-7F6A5B4C3D2E"), false},
        {"workspace alone", credentialOf("", "", std::string(workspaceID)), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.credential.valid(), c.valid) << c.label;
}

TEST(Credentials, ApplySetsTheHeadersOfItsKind) {
    using headerList = std::vector<std::pair<std::string, std::string>>;
    struct applyCase {
        std::string label;
        requestCredential credential;
        headerList expected;
    };
    // The field that carries the credential is held as a secret, the others as text.
    const auto valueOf = [](const net::httpHeaders& headers, const std::string& name) {
        const bool secret = name == "Authorization" || name == "X-API-Key";
        return secret ? std::string(headers.secretValue(name)) : headers.get(name);
    };
    const std::string bearer = "Bearer " + std::string(token);
    const std::vector<applyCase> cases = {
        {"token with workspace",
         credentialOf("", std::string(token), std::string(workspaceID)),
         {{"Accept", "application/json"},
          {"x-api-key", "old"},
          {"Authorization", bearer},
          {"X-Brevanta-CLI-OAuth", "1"},
          {"X-Brevanta-CLI-Workspace", std::string(workspaceID)}}},
        {"token without workspace",
         credentialOf("", std::string(token)),
         {{"Accept", "application/json"}, {"x-api-key", "old"}, {"Authorization", bearer}, {"X-Brevanta-CLI-OAuth", "1"}}},
        {"key",
         credentialOf(std::string(storedKey), ""),
         {{"Accept", "application/json"}, {"authorization", "Basic old"}, {"X-API-Key", std::string(storedKey)}}},
        {"nothing", credentialOf("", ""), {{"Accept", "application/json"}, {"authorization", "Basic old"}, {"x-api-key", "old"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        net::httpHeaders headers;
        headers.set("Accept", "application/json");
        headers.set("authorization", "Basic old");
        headers.add("x-api-key", "old");
        c.credential.apply(headers);
        // Earlier values of the names it sets are replaced, not repeated.
        for (const auto& [name, value] : c.expected) EXPECT_EQ(valueOf(headers, name), value) << name;
        EXPECT_EQ(headers.entries().size() + headers.secretEntries().size(), c.expected.size());
        if (c.credential.browser.Workspace.empty()) {
            EXPECT_FALSE(headers.contains("X-Brevanta-CLI-Workspace"));
        }
    }
}

TEST(Credentials, SecretIsTheKeyElseTheToken) {
    EXPECT_EQ(credentialOf(std::string(storedKey), "").secret(), storedKey);
    EXPECT_EQ(credentialOf("", std::string(token), std::string(workspaceID)).secret(), token);
    EXPECT_EQ(credentialOf(std::string(storedKey), std::string(token)).secret(), storedKey);
    EXPECT_EQ(credentialOf("", "", std::string(workspaceID)).secret(), "");
}

TEST(Credentials, BrowserSessionEncoding) {
    browserSession s;
    s.AccessToken = std::string(token);
    s.Workspace = std::string(workspaceID);
    s.ExpiresAt = support::timestamp(std::chrono::seconds(1'741'372'200) + 250ms);
    const support::secret text = encodeBrowserSession(s);
    EXPECT_EQ(text, fmt::format(R"({{"access_token":"{}","workspace":"{}","expires_at":"2025-03-07T18:30:00.25Z"}})", token,
                                workspaceID));

    const auto doc = support::json::document::parse(text.view());
    ASSERT_TRUE(doc.has_value());
    browserSession back;
    ASSERT_TRUE(decodeBrowserSession(doc->root(), back).has_value());
    EXPECT_EQ(back.AccessToken, s.AccessToken);
    EXPECT_EQ(back.Workspace, s.Workspace);
    EXPECT_EQ(back.ExpiresAt, s.ExpiresAt);

    // Whole seconds carry no fraction; no expiry reads back as no expiry.
    s.ExpiresAt = support::timestamp(std::chrono::seconds(1'741'372'200));
    EXPECT_NE(encodeBrowserSession(s).view().find(R"("expires_at":"2025-03-07T18:30:00Z")"), std::string::npos);
    s.ExpiresAt.reset();
    const auto none = support::json::document::parse(encodeBrowserSession(s).view());
    ASSERT_TRUE(none.has_value());
    browserSession noExpiry;
    ASSERT_TRUE(decodeBrowserSession(none->root(), noExpiry).has_value());
    EXPECT_FALSE(noExpiry.ExpiresAt.has_value());
    EXPECT_EQ(noExpiry.AccessToken, token);
}

TEST(Credentials, BrowserSessionDecodeFailures) {
    const std::vector<std::string> cases = {
        "[]",
        "\"text\"",
        R"({"access_token":1})",
        R"({"workspace":["a"]})",
        R"({"expires_at":"2025-13-01T00:00:00Z"})",
        R"({"expires_at":true})",
    };
    for (const auto& text : cases) {
        const auto doc = support::json::document::parse(text);
        ASSERT_TRUE(doc.has_value()) << text;
        browserSession s;
        EXPECT_FALSE(decodeBrowserSession(doc->root(), s).has_value()) << text;
    }
    // Null members leave the fields empty.
    const auto doc = support::json::document::parse(R"({"access_token":null,"workspace":null,"expires_at":null})");
    ASSERT_TRUE(doc.has_value());
    browserSession s;
    ASSERT_TRUE(decodeBrowserSession(doc->root(), s).has_value());
    EXPECT_TRUE(s.AccessToken.empty());
    EXPECT_FALSE(s.ExpiresAt.has_value());
}

TEST(Credentials, MemoryStoreFailsPerOperation) {
    memoryCredentials store;
    ASSERT_TRUE(store.Set(support::backgroundContext(), keyService, "u", "one").has_value());
    store.fail(memoryCredentials::operation::set);
    EXPECT_FALSE(store.Set(support::backgroundContext(), keyService, "u", "two").has_value());
    EXPECT_EQ(store.Get(support::backgroundContext(), keyService, "u").value_or(""), "one");
    store.fail(memoryCredentials::operation::remove);
    const auto refused = store.Delete(support::backgroundContext(), keyService, "u");
    ASSERT_FALSE(refused.has_value());
    EXPECT_FALSE(refused.error().contains(platform::credentialNotFound()));
    store.fail(memoryCredentials::operation::remove, false);
    EXPECT_TRUE(store.Delete(support::backgroundContext(), keyService, "u").has_value());
    const auto missing = store.Delete(support::backgroundContext(), keyService, "u");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().contains(platform::credentialNotFound()));
}

}  // namespace
}  // namespace brevanta::cli
