// `brevanta auth browser` through `run`: a test server plays the API and the sign-in
// issuer, a recording BROWSER script stands in for the browser (reached through
// xdg-open), and the test answers the loopback callback as the issuer's redirect would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/auth/credentials.hpp"
#include "cli/auth/oauth.hpp"
#include "harness/issued_token.hpp"
#include "harness/memory_credentials.hpp"
#include "harness/test_app.hpp"
#include "harness/test_server.hpp"
#include "harness/watched_memory.hpp"
#include "integration/loopback/raw_client.hpp"
#include "integration/service_fixture.hpp"
#include "support/json.hpp"

namespace brevanta::cli {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::issuedToken;
using testing::jsonAnswer;
using ::testing::MatchesRegex;
using testing::recordPage;
using testing::textAnswer;
using testing::tokenBody;
namespace fs = std::filesystem;

// The port is fixed because the redirect address is compared in full with the one the
// configuration names. The command listens on it, so two of these tests can't run at the same time
// on one machine.
constexpr std::uint16_t callbackPort = 18447;
constexpr std::string_view callbackAuthority = "127.0.0.1:18447";
constexpr std::string_view callbackAddress = "http://127.0.0.1:18447/oauth/callback";
constexpr std::string_view code = "the-code_from-the-issuer";

// These messages include their line break, so they can be compared with the whole of stderr or
// appended to `finish`.
constexpr std::string_view invalidConfiguration = "The gateway returned an invalid browser sign-in configuration.\n";
constexpr std::string_view unavailable =
    "Browser sign-in is unavailable on the gateway. Use brevanta auth login to connect an API key.\n";
// Printed once the configuration has been accepted. An error text without this line in front
// therefore means that the sign-in never got as far as the browser.
constexpr std::string_view finish = "Finish signing in and approving Brevanta CLI in your browser.\n";
constexpr std::string_view tokenRejected =
    "The sign-in issuer did not return a valid CLI access token. Start a fresh browser sign-in.\n";
constexpr std::string_view noWorkspace = "The gateway returned no valid workspace for this sign-in.\n";

// Meets both conditions the command sets for an identity: a lower-case UUID as ID and the
// credential kind `cli_oauth`.
const std::string cliIdentity =
    R"({"id":")" + std::string(testing::workspaceA) +
    R"(","name":"Acme Odds","status":"active","mode":"workspace","metering":"credits","credential_kind":"cli_oauth"})";

// Undoes form encoding. For "a%2Fb" the two digits after the percent sign give 0x2F, a slash, and
// the index skips them, so the result is "a/b". A percent sign with fewer than two characters
// after it is copied as it is; two characters that don't start with a hex digit make `std::stoi`
// throw.
std::string decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

using pairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of a query or form body, in order, decoded.
pairs formPairs(std::string_view text) {
    pairs out;
    // Splits before decoding, so an encoded & or = inside a value doesn't break it apart. "a=1&b"
    // gives a with "1" and b with an empty value.
    while (!text.empty()) {
        const auto amp = text.find('&');
        const std::string_view piece = text.substr(0, amp);
        // Without a further & the rest becomes empty, which ends the loop.
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        const auto eq = piece.find('=');
        out.emplace_back(decoded(piece.substr(0, eq)), eq == std::string_view::npos ? "" : decoded(piece.substr(eq + 1)));
    }
    return out;
}

// Returns the first match. A missing name and an empty value both give an empty string, so a test
// that must tell them apart has to look at the list of names.
std::string valueOf(const pairs& p, std::string_view name) {
    for (const auto& [key, value] : p) {
        if (key == name) return value;
    }
    return {};
}

// Goes through the JSON library so that each value is escaped properly, whatever a case puts into
// it.
std::string configuration(std::string issuer, std::string clientID, std::string resource, std::string redirectURI) {
    return support::json::toString(support::json::node::record({{"issuer", std::move(issuer)},
                                                                {"client_id", std::move(clientID)},
                                                                {"resource", std::move(resource)},
                                                                {"redirect_uri", std::move(redirectURI)}}));
}

// The person at the browser: waits until the BROWSER script was handed the
// authorization address, then requests the loopback callback the way the issuer's
// redirect would, with the query `answer` builds from the address's state.
class browserUser {
public:
    // The thread starts during construction, so this object has to be created before the command
    // runs, which blocks until the callback arrives.
    browserUser(fs::path opened, std::function<std::string(const std::string& state)> answer)
        : worker_([this, opened = std::move(opened), answer = std::move(answer)] {
              // Gives up after 20 seconds, before the 30 seconds that `run` allows. Address and
              // callback then stay empty, and the test fails on its checks instead of hanging.
              const auto deadline = std::chrono::steady_clock::now() + 20s;
              while (!fs::exists(opened)) {
                  if (std::chrono::steady_clock::now() > deadline) return;
                  std::this_thread::sleep_for(10ms);
              }
              // The script moves the finished file into place, so once it exists its line is
              // complete.
              std::ifstream in(opened);
              std::getline(in, address_);
              const auto query = formPairs(address_.substr(address_.find('?') + 1));
              // The state can go into the query without encoding, as it consists of letters,
              // digits, - and _ only.
              const std::string target = "/oauth/callback?" + answer(valueOf(query, "state"));
              callback_ = testing::roundTrip(callbackPort, testing::request("GET", target, callbackAuthority));
          }) {}

    // The address the browser was handed and the listener's answer, once it is done.
    const std::string& address() {
        // The worker writes both results without a lock. Joining it first is what makes reading
        // them here correct.
        finish();
        return address_;
    }
    const testing::rawResponse& callback() {
        finish();
        return callback_;
    }

private:
    void finish() {
        // Both accessors come through here, and a thread can be joined only once, so a second call
        // does nothing.
        if (worker_.joinable()) worker_.join();
    }

    std::string address_;
    testing::rawResponse callback_;
    // Must stay the last member. The two above are then constructed before the thread writes to
    // them, and on destruction the thread is joined before they go away.
    std::jthread worker_;
};

// The issuer's redirect after consent: it returns the state unchanged along with the code.
std::string approve(const std::string& state) { return "code=" + std::string(code) + "&state=" + state; }
// The redirect after a refusal carries an error and no code, but still the state.
std::string decline(const std::string& state) { return "error=access_denied&state=" + state; }

// Sets up the app itself instead of using the shared service fixture, since it needs an issuer and
// a browser besides the API.
class BrowserSignIn : public ::testing::Test {
protected:
    BrowserSignIn() {
        t.a.http = server.client();
        t.a.origin = server.origin();
        // API and issuer share one server, so `paths` shows the order of requests across both.
        t.a.issuerOrigin = server.origin();
        t.a.credentials = store;
        t.a.profile = "default";
    }

    void SetUp() override {
        // A random suffix keeps the files of separate runs apart.
        dir = fs::temp_directory_path() / ("brevanta-browser-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        useBrowser(0);
        // xdg-open must find no desktop, so that it hands the address to BROWSER.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG"}) {
            ::unsetenv(name);
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
        // These three answers make up a complete successful sign-in. A test replaces only the one
        // it is about.
        server.answer("/v1/auth/cli", jsonAnswer(200, goodConfiguration()));
        server.answer("/oauth/token", jsonAnswer(200, tokenBody()));
        server.answer("/v1/account", jsonAnswer(200, recordPage(cliIdentity)));
    }
    // Runs after the test body, when a `browserUser` declared there has already been joined, so no
    // thread is still watching the directory.
    void TearDown() override { fs::remove_all(dir); }

    // BROWSER: a script that records the address it is handed and exits with `status`.
    void useBrowser(int status) {
        const fs::path script = dir / "browser.sh";
        // The order of the script's steps matters. It first notes the environment key, then writes
        // the address to a temporary file and renames it. Whoever sees `opened` can therefore rely
        // on both files being complete. The exit status comes last, so a script that reports
        // failure has still recorded the address.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"${BREVANTA_API_KEY-unset}\" > '" << environmentKey().string()
                              << "'\nprintf '%s\\n' \"$1\" > '" << (dir / "opened.tmp").string() << "' && mv '"
                              << (dir / "opened.tmp").string() << "' '" << opened().string() << "'\nexit " << status << "\n";
        // The owner needs the execute bit, as the script is started as a program.
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("BROWSER", script.c_str(), 1);
    }
    fs::path opened() const { return dir / "opened"; }
    // What the browser found in BREVANTA_API_KEY ("unset" when it was not there).
    fs::path environmentKey() const { return dir / "environment-key"; }

    // Matches what the command expects: its own issuer, the API origin with /v1, and the fixed
    // callback address. Only the client ID is free.
    std::string goodConfiguration(std::string clientID = "brevanta-cli") const {
        return configuration(t.a.issuerOrigin, std::move(clientID), server.origin() + "/v1", std::string(callbackAddress));
    }

    // Runs the command, bounded so that a broken test cannot wait out the four minutes.
    testing::runResult run(std::vector<std::string> arguments) {
        // Longer than the 20 seconds `browserUser` waits, so a browser that never opens is noticed
        // there first.
        const auto bounded = support::withTimeout(support::backgroundContext(), 30s);
        return t.run(arguments, bounded.ctx());
    }

    // The account name under which the store keeps a profile's entries: the API origin, a slash
    // and the profile.
    std::string user() const { return t.a.origin + "/default"; }
    std::optional<std::string> savedSession() const { return store->entry(browserService, user()); }
    std::vector<std::string> paths() const {
        std::vector<std::string> seen;
        for (const auto& request : server.requests()) seen.push_back(request.path());
        return seen;
    }

    // Declared before `t`, so the app and the client it holds are destroyed while the server still
    // exists.
    testing::testServer server;
    // Shared with the app. A test that wants a fresh store has to replace both this pointer and
    // the app's.
    std::shared_ptr<testing::memoryCredentials> store = std::make_shared<testing::memoryCredentials>();
    testing::testApp t;
    fs::path dir;
};

TEST_F(BrowserSignIn, SignsInThroughTheBrowserAndSavesTheSession) {
    // A key saved earlier must not get in the way of the sign-in, nor be removed by it.
    store->put(keyService, user(), "brv_live_saved_key");
    browserUser person(opened(), approve);
    // Held in an optional so that watching can stop right after the check, before the test makes
    // its own copies of the token and verifier.
    std::optional<testing::watchedMemory> memory;
    memory.emplace();
    const auto r = run({"auth", "browser", "-o", "json"});
    // Verifier, state, code, token, the request's fields and the saved text.
    EXPECT_TRUE(memory->allReturnedZeroed());
    memory.reset();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, finish);
    EXPECT_EQ(
        r.out,
        R"({"account":{"id":")" + std::string(testing::workspaceA) +
            R"(","name":"Acme Odds","status":"active","mode":"workspace","metering":"credits","credential_kind":"cli_oauth"},)"
            R"("connected":true,"expires_at":"2025-03-07T19:30:00Z","profile":"default","schema":"brevanta.cli.auth.v1"})"
            "\n");

    // The browser was handed the issuer's authorization address, parameters in order of name.
    const std::string& address = person.address();
    const std::string authorize = t.a.issuerOrigin + "/oauth/authorize?";
    ASSERT_TRUE(address.starts_with(authorize)) << address;
    const auto query = formPairs(address.substr(authorize.size()));
    std::vector<std::string> names;
    for (const auto& [name, value] : query) names.push_back(name);
    // Comparing the complete list also rules out additional or repeated parameters.
    EXPECT_EQ(names, (std::vector<std::string>{"client_id", "code_challenge", "code_challenge_method", "redirect_uri", "resource",
                                               "response_type", "scope", "state"}));
    EXPECT_EQ(valueOf(query, "client_id"), "brevanta-cli");
    EXPECT_EQ(valueOf(query, "code_challenge_method"), "S256");
    EXPECT_EQ(valueOf(query, "redirect_uri"), callbackAddress);
    EXPECT_EQ(valueOf(query, "resource"), server.origin() + "/v1");
    EXPECT_EQ(valueOf(query, "response_type"), "code");
    EXPECT_EQ(valueOf(query, "scope"), "profile");
    // 43 characters of unpadded base64url are what 32 bytes give: 256 bits at 6 bits a character,
    // rounded up.
    EXPECT_THAT(valueOf(query, "state"), MatchesRegex("[A-Za-z0-9_-]{43}"));
    EXPECT_EQ(person.callback().status, 200);

    // Configuration without a credential, then the exchange, then the identity with the new token.
    ASSERT_EQ(paths(), (std::vector<std::string>{"/v1/auth/cli", "/oauth/token", "/v1/account"}));
    const auto requests = server.requests();
    // The configuration is fetched before anybody is signed in, so the key in the store must not
    // be sent along.
    EXPECT_FALSE(requests[0].headers.contains("Authorization"));
    EXPECT_FALSE(requests[0].headers.contains("X-API-Key"));
    const auto& exchange = requests[1];
    EXPECT_EQ(exchange.method, "POST");
    EXPECT_EQ(exchange.headers.get("Content-Type"), "application/x-www-form-urlencoded");
    const auto form = formPairs(exchange.body);
    EXPECT_EQ(valueOf(form, "code"), code);
    EXPECT_EQ(valueOf(form, "grant_type"), "authorization_code");
    EXPECT_EQ(valueOf(form, "redirect_uri"), callbackAddress);
    EXPECT_EQ(valueOf(form, "client_id"), "brevanta-cli");
    // PKCE: the verifier sent to the issuer is the one the challenge in the address was made from.
    const std::string verifier = valueOf(form, "code_verifier");
    EXPECT_THAT(verifier, MatchesRegex("[A-Za-z0-9_-]{43}"));
    // Hashes the verifier again and compares it with the challenge from the address. An issuer
    // makes the same comparison before it hands out a token.
    EXPECT_EQ(oauthChallenge(verifier), valueOf(query, "code_challenge"));
    // The state is visible in the address and the redirect. If the verifier were the same value,
    // it would be exposed before the exchange and PKCE would prove nothing.
    EXPECT_NE(verifier, valueOf(query, "state"));
    const auto& identity = requests[2];
    // The identity is asked for with the new token, not with the key that is still in the store.
    EXPECT_EQ(identity.headers.get("Authorization"), "Bearer " + std::string(issuedToken));
    EXPECT_EQ(identity.headers.get("X-Brevanta-CLI-OAuth"), "1");
    // The workspace is learned from this very answer, so the request can't name one yet.
    EXPECT_FALSE(identity.headers.contains("X-Brevanta-CLI-Workspace"));

    // The session, as the credential store holds it, and the key left where it was.
    const auto saved = savedSession();
    ASSERT_TRUE(saved.has_value());
    // Compared as exact text, so member order and time format are part of what is stored.
    EXPECT_EQ(*saved, R"({"access_token":")" + std::string(issuedToken) + R"(","workspace":")" + std::string(testing::workspaceA) +
                          R"(","expires_at":"2025-03-07T19:30:00Z"})");
    EXPECT_EQ(store->entry(keyService, user()), "brv_live_saved_key");
    // With both entries in the store, the lookup returns the session. That is why the key can
    // stay.
    const auto credential = getCredential(t.a, support::backgroundContext());
    ASSERT_TRUE(credential.has_value()) << credential.error().message();
    EXPECT_EQ(credential->browser.AccessToken, issuedToken);
    EXPECT_EQ(credential->browser.Workspace, testing::workspaceA);
}

TEST_F(BrowserSignIn, TheViewNamesAccountProfileAndExpiry) {
    t.env["BREVANTA_API_KEY"] = "brv_live_environment_key";
    // 86400 seconds after the test app's clock, which stands at 18:30 UTC on 7 March, is the same
    // time on 8 March.
    server.answer("/oauth/token", jsonAnswer(200, tokenBody("bearer", 86400)));
    browserUser person(opened(), approve);
    const auto r = run({"auth", "browser", "-o", "tsv"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Field\tValue\nAccount\tAcme Odds\nProfile\tdefault\nSign-in expires (UTC)\t2025-03-08T18:30:00Z\n");
    // The note about the environment key comes after the request to finish in the browser, and
    // both stay out of the TSV on stdout.
    EXPECT_EQ(r.err, std::string(finish) + "BREVANTA_API_KEY takes precedence for the default profile.\n");

    // Without this the second `browserUser` would find the first run's file at once and answer
    // with a state that is no longer valid.
    fs::remove(opened());
    browserUser again(opened(), approve);
    const auto shown = run({"auth", "browser", "-o", "table"});
    ASSERT_EQ(shown.code, 0) << shown.err;
    EXPECT_THAT(shown.out, HasSubstr("Workspace connected"));
    EXPECT_THAT(shown.out, HasSubstr("Sign-in expires (UTC)"));
}

TEST_F(BrowserSignIn, TheBrowserIsNotHandedTheEnvironmentKey) {
    // The key in the process environment, where the launcher would inherit it from.
    ::setenv("BREVANTA_API_KEY", "brv_live_environment_key", 1);
    browserUser person(opened(), approve);
    const auto r = run({"auth", "browser", "-o", "json"});
    ::unsetenv("BREVANTA_API_KEY");
    // Placed after the variable is unset: a failing assertion leaves the test at once and would
    // otherwise pass the key on to later tests.
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(person.callback().status, 200);
    std::ifstream seen(environmentKey());
    std::string key;
    std::getline(seen, key);
    // The script's default applies only if the variable doesn't exist. An empty one would be
    // recorded as an empty line and fail here.
    EXPECT_EQ(key, "unset");
}

// The longest client ID accepted; 201 characters are refused in the next test. It has to arrive
// whole in both the address and the token exchange.
TEST_F(BrowserSignIn, AClientIDOf200CharactersIsUsed) {
    const std::string clientID(200, 'c');
    server.answer("/v1/auth/cli", jsonAnswer(200, goodConfiguration(clientID)));
    browserUser person(opened(), approve);
    const auto r = run({"auth", "browser", "-o", "json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(valueOf(formPairs(person.address().substr(person.address().find('?') + 1)), "client_id"), clientID);
    // Request 0 fetched the configuration, so request 1 is the exchange.
    EXPECT_EQ(valueOf(formPairs(server.requests()[1].body), "client_id"), clientID);
}

TEST_F(BrowserSignIn, AConfigurationFailingACheckIsRefusedBeforeAnythingOpens) {
    const std::string issuer(t.a.issuerOrigin);
    const std::string resource = server.origin() + "/v1";
    const std::string callback(callbackAddress);
    struct configCase {
        const char* name;
        std::string body;
    };
    // Most cases change a single member of a valid configuration, so the refusal can only come
    // from that member.
    const std::vector<configCase> cases = {
        {"issuer with a trailing slash", configuration(issuer + "/", "brevanta-cli", resource, callback)},
        {"another issuer", configuration("https://127.0.0.1:1", "brevanta-cli", resource, callback)},
        {"client ID of 201 characters", configuration(issuer, std::string(201, 'c'), resource, callback)},
        {"client ID with a space", configuration(issuer, "brevanta cli", resource, callback)},
        {"empty client ID", configuration(issuer, "", resource, callback)},
        {"client ID not ASCII", configuration(issuer, "brevanta-clí", resource, callback)},
        {"resource of another version", configuration(issuer, "brevanta-cli", server.origin() + "/v2", callback)},
        {"resource with a trailing slash", configuration(issuer, "brevanta-cli", resource + "/", callback)},
        {"resource of another origin", configuration(issuer, "brevanta-cli", "https://api.example.test/v1", callback)},
        {"redirect to another port", configuration(issuer, "brevanta-cli", resource, "http://127.0.0.1:18448/oauth/callback")},
        {"redirect to localhost", configuration(issuer, "brevanta-cli", resource, "http://localhost:18447/oauth/callback")},
        {"redirect over https", configuration(issuer, "brevanta-cli", resource, "https://127.0.0.1:18447/oauth/callback")},
        {"no redirect", R"({"issuer":")" + issuer + R"(","client_id":"brevanta-cli","resource":")" + resource + "\"}"},
        {"client ID as a number",
         R"({"issuer":")" + issuer + R"(","client_id":7,"resource":")" + resource + R"(","redirect_uri":")" + callback + "\"}"},
        {"an array", "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("/v1/auth/cli", jsonAnswer(200, c.body));
        // The server keeps counting across the cases, so the count is taken anew for each. Exactly
        // one request may follow, the one for the configuration.
        const std::size_t before = server.requestCount();
        const auto r = run({"auth", "browser", "-o", "json"});
        EXPECT_EQ(r.code, 6);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, invalidConfiguration);
        EXPECT_FALSE(fs::exists(opened())) << "the browser was opened";
        EXPECT_EQ(server.requestCount(), before + 1);
        EXPECT_EQ(store->size(), 0U);
    }
}

// Differs from a configuration that fails a check: here none could be obtained, so the message
// points to signing in with an API key instead.
TEST_F(BrowserSignIn, AnUnreachableConfigurationIsOneSentence) {
    const std::vector<std::pair<const char*, sandbox::serverResponse>> cases = {
        {"404 problem", testing::problemAnswer(404, "not_found", "No such endpoint.")},
        {"401 problem", testing::problemAnswer(401, "credential_required", "Needs a key.")},
        {"not JSON", textAnswer(200, "issuer=https://example.test")},
    };
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        server.answer("/v1/auth/cli", answer);
        const auto r = run({"auth", "browser", "-o", "json"});
        // A plain failure: neither the problem's block nor its exit code.
        EXPECT_EQ(r.code, 6);
        EXPECT_EQ(r.err, unavailable);
        EXPECT_FALSE(fs::exists(opened()));
        EXPECT_EQ(store->size(), 0U);
    }
}

// The lifetime must lie between 1 and 86400 seconds, both included; 0 and 86401 are refused. The
// token type is compared without regard to case, and a token with only two parts is refused.
TEST_F(BrowserSignIn, TheTokenResponseIsChecked) {
    struct tokenCase {
        const char* name;
        std::string body;
        bool accepted;
    };
    const std::vector<tokenCase> cases = {
        {"Bearer", tokenBody("Bearer", 3600), true},
        {"BEARER for a day", tokenBody("BEARER", 86400), true},
        {"a second", tokenBody("bearer", 1), true},
        {"expires_in 0", tokenBody("Bearer", 0), false},
        {"expires_in 86401", tokenBody("Bearer", 86401), false},
        {"another token type", tokenBody("mac", 3600), false},
        {"two segments", R"({"access_token":"abc.def","token_type":"Bearer","expires_in":3600})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the last case's address, so that the new `browserUser` waits for this case's
        // own.
        fs::remove(opened());
        // A session saved by an accepted case would otherwise still be found in the refused ones
        // after it. The app is given the same new store in the next line.
        store = std::make_shared<testing::memoryCredentials>();
        t.a.credentials = store;
        server.answer("/oauth/token", jsonAnswer(200, c.body));
        const std::size_t before = server.requestCount();
        browserUser person(opened(), approve);
        const auto r = run({"auth", "browser", "-o", "json"});
        // The browser gets its page in either case; a refused token is reported only in the
        // terminal.
        EXPECT_EQ(person.callback().status, 200);
        if (c.accepted) {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(savedSession().has_value());
            // Configuration, exchange and identity.
            EXPECT_EQ(server.requestCount(), before + 3);
        } else {
            EXPECT_EQ(r.code, 6);
            EXPECT_EQ(r.err, std::string(finish) + std::string(tokenRejected));
            EXPECT_FALSE(savedSession().has_value());
            // No identity is asked for with a token that was refused.
            EXPECT_EQ(server.requestCount(), before + 2);
        }
    }
}

TEST_F(BrowserSignIn, ADeclinedSignInEndsWithExitCode3) {
    browserUser person(opened(), decline);
    const testing::watchedMemory memory;
    const auto r = run({"auth", "browser", "-o", "json"});
    // Ended early, with the verifier and the state drawn.
    EXPECT_TRUE(memory.allReturnedZeroed());
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(finish) + "Browser sign-in was declined.\n");
    EXPECT_EQ(person.callback().status, 200);
    // Without a code there is nothing to exchange, so the configuration remains the only request.
    EXPECT_EQ(paths(), std::vector<std::string>{"/v1/auth/cli"});
    EXPECT_EQ(store->size(), 0U);
}

// The token exchange succeeds in each case, but that alone saves nothing. The ID must be a
// lower-case UUID and the credential kind exactly `cli_oauth`, so an API key's identity is refused
// even with a valid ID.
TEST_F(BrowserSignIn, AnIdentityThatIsNoCLISignInOfAWorkspaceIsRefused) {
    const std::string uuid(testing::workspaceA);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no UUID", R"({"id":"ws-acme","name":"Acme","credential_kind":"cli_oauth"})"},
        {"upper-case UUID", R"({"id":"0F8E6A52-3C1D-4B7E-9A2F-5D6C7B8A9E01","credential_kind":"cli_oauth"})"},
        {"no ID", R"({"name":"Acme","credential_kind":"cli_oauth"})"},
        {"an API key's identity", R"({"id":")" + uuid + R"(","credential_kind":"api_key"})"},
        {"no credential kind", R"({"id":")" + uuid + R"("})"},
        {"credential kind in capitals", R"({"id":")" + uuid + R"(","credential_kind":"CLI_OAUTH"})"},
    };
    for (const auto& [name, identity] : cases) {
        SCOPED_TRACE(name);
        fs::remove(opened());
        server.answer("/v1/account", jsonAnswer(200, recordPage(identity)));
        browserUser person(opened(), approve);
        const auto r = run({"auth", "browser", "-o", "json"});
        EXPECT_EQ(r.code, 6);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string(finish) + std::string(noWorkspace));
        // The session is stored only after the identity has passed.
        EXPECT_EQ(store->size(), 0U);
    }
}

TEST_F(BrowserSignIn, ABrowserThatCannotStartLeavesTheAddressToOpenByHand) {
    // The script still records the address but reports failure. The test's user can therefore
    // carry on, just as a person who copies the address would.
    useBrowser(1);
    browserUser person(opened(), approve);
    const auto r = run({"auth", "browser", "-o", "json"});
    ASSERT_EQ(r.code, 0) << r.err;
    // A failed launch is not an error: the command prints the address and goes on waiting. It must
    // be the same address, with its state, that the script was handed.
    EXPECT_EQ(r.err, std::string(finish) + "Open this address in your browser:\n" + person.address() + "\n");
    EXPECT_TRUE(savedSession().has_value());
}

// The failure comes at the very last step, so the message says that the workspace was verified and
// only the saving failed.
TEST_F(BrowserSignIn, ASessionTheStoreRefusesIsReported) {
    store->fail(testing::memoryCredentials::operation::set);
    browserUser person(opened(), approve);
    const auto r = run({"auth", "browser", "-o", "json"});
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.err, std::string(finish) + "Workspace verified, but the system credential store could not save the session.\n");
    EXPECT_EQ(store->size(), 0U);
}

TEST_F(BrowserSignIn, AnInterruptWhileWaitingEndsWithExitCode130) {
    const auto scope = support::withCancel(support::backgroundContext());
    // Interrupts once the browser has been handed the address, when the command is waiting for the
    // callback. The thread is declared after `scope` and so is joined before that goes away.
    std::jthread interrupter([&, stop = scope.canceller()] {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!fs::exists(opened()) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        // Also reached when the deadline passes, so the command is stopped even if the browser
        // never opened.
        stop();
    });
    const testing::watchedMemory memory;
    // Calls the app directly, since `run` would use a context of its own that the interrupter
    // can't cancel.
    const auto r = t.run({"auth", "browser", "-o", "json"}, scope.ctx());
    EXPECT_TRUE(memory.allReturnedZeroed());
    EXPECT_EQ(r.code, 130);
    // Stopped before any callback, so no exchange was attempted.
    EXPECT_EQ(paths(), std::vector<std::string>{"/v1/auth/cli"});
    EXPECT_EQ(store->size(), 0U);
}

}  // namespace
}  // namespace brevanta::cli
