/*
 * Runs the login, logout and status commands against a test server and an in-memory credential
 * store. A profile can have two store entries, an API key and a browser session, and the tests pin
 * down how the commands treat both. Login reads a key, proves it with a request to /v1/account,
 * saves it and only then clears the old session; the failure tests depend on that order. Logout
 * works on the store alone, while status reads a credential and asks the API. The login tests take
 * the key from a replaceable reader, and the prompt tests put the real one on a pseudo-terminal.
 */
#include "cli/commands/auth.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/app/errors.hpp"
#include "cli/auth/key_prompt.hpp"
#include "harness/pseudo_terminal.hpp"
#include "harness/watched_memory.hpp"
#include "service_fixture.hpp"

namespace brevanta::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::serviceTest;

// The fixture's own key reader supplies `typedKey` and counts its calls in `keyReads`, so these
// tests need no terminal.
class AuthLogin : public serviceTest {};

TEST_F(AuthLogin, SavesTheProvenKeyAndShowsTheWorkspace) {
    answerIdentity();
    const auto r = t.run({"auth", "login", "-o", "tsv"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Field\tValue\nProfile\tdefault\nAccount\tAcme Odds\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(store->entry(keyService, user()), typedKey);
    EXPECT_EQ(keyReads, 1);
    // One request is enough to prove the key, and it must carry the key just typed, which isn't in
    // the store yet at that point.
    ASSERT_EQ(server.requestCount(), 1U);
    const auto request = server.requests().front();
    EXPECT_EQ(request.path(), "/v1/account");
    EXPECT_EQ(request.headers.get("X-API-Key"), typedKey);
}

// The document is built from the members the program knows, so `extra` is dropped. The status
// command's JSON output differs: it passes unknown members through.
TEST_F(AuthLogin, DocumentCarriesTheWholeIdentity) {
    answerIdentity(
        R"({"id":"ws-1","name":"Acme","status":"active","mode":"live","metering":"credits","credential_kind":"api_key","extra":1})");
    const auto r = t.run({"auth", "login", "-o", "json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(
        r.out,
        R"({"account":{"id":"ws-1","name":"Acme","status":"active","mode":"live","metering":"credits","credential_kind":"api_key"},)"
        R"("environment_key_set":false,"profile":"default","saved":true,"schema":"brevanta.cli.auth.v1"})"
        "\n");
}

// Mode and metering are written even when empty, while name, status and credential kind are left
// out when the answer lacks them. The closing brace in the expected text shows that nothing
// follows metering.
TEST_F(AuthLogin, DocumentLeavesOutEmptyOptionalIdentityMembers) {
    answerIdentity(R"({"id":"ws-1","mode":"","metering":""})");
    const auto r = t.run({"auth", "login", "-o", "json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(R"("account":{"id":"ws-1","mode":"","metering":""},)"));
}

TEST_F(AuthLogin, TableNamesTheAccountByIDWhenUnnamed) {
    answerIdentity(R"({"id":"ws-unnamed","status":"paused"})");
    const auto r = t.run({"auth", "login", "-o", "table"});
    ASSERT_EQ(r.code, 0) << r.err;  // status isn't checked at sign-in
    EXPECT_THAT(r.out, HasSubstr("Workspace key saved"));
    EXPECT_THAT(r.out, HasSubstr("ws-unnamed"));
}

// Starts with both entries present. The old session has to go because the credential lookup
// prefers a browser session to a saved key, and the new key would otherwise not be used.
TEST_F(AuthLogin, ReplacesAnEarlierSessionAndKey) {
    saveSession(testing::workspaceA);
    saveKey("brv_old_key");
    answerIdentity();
    ASSERT_EQ(t.run({"auth", "login"}).code, 0);
    EXPECT_FALSE(store->entry(browserService, user()).has_value());
    // Reads through the program's own lookup, not just the store, to show which credential the
    // next command would use.
    const auto credential = getCredential(t.a, support::backgroundContext());
    ASSERT_TRUE(credential.has_value());
    EXPECT_EQ(credential->key, typedKey);
    EXPECT_TRUE(credential->browser.AccessToken.empty());
}

// The environment variable counts for the default profile only, so a login to `work` mentions it
// in no format, although it is still set.
TEST_F(AuthLogin, EnvironmentFooterOnlyForTheDefaultProfile) {
    answerIdentity();
    t.env["BREVANTA_API_KEY"] = "brv_env_key";
    const std::string footer = "BREVANTA_API_KEY takes precedence over the saved default-profile key.\n";

    auto r = t.run({"auth", "login", "-o", "tsv"});
    ASSERT_EQ(r.code, 0) << r.err;
    // In TSV the note goes to stderr and leaves stdout to the rows. In JSON the same fact is the
    // member `environment_key_set`.
    EXPECT_EQ(r.err, footer);
    r = t.run({"auth", "login", "-o", "json"});
    EXPECT_THAT(r.out, HasSubstr(R"("environment_key_set":true)"));

    r = t.run({"auth", "login", "-o", "tsv", "--profile", "work"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(store->entry(keyService, user("work")), typedKey);
    r = t.run({"auth", "login", "-o", "json", "--profile", "work"});
    EXPECT_THAT(r.out, HasSubstr(R"("environment_key_set":false)"));
}

// The API's refusal comes before any write to the store, so the earlier key is still there
// afterwards.
TEST_F(AuthLogin, RejectedKeyIsNotSaved) {
    saveKey("brv_old_key");
    server.answer("/v1/account", testing::problemAnswer(401, "invalid_key", "The key is not recognised"));
    const auto r = t.run({"auth", "login", "-o", "table"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("HTTP 401 invalid_key — The key is not recognised\n"));
    EXPECT_THAT(r.err, HasSubstr("Check the key or run brevanta auth login.\n"));
    EXPECT_EQ(store->entry(keyService, user()), "brv_old_key");
}

TEST_F(AuthLogin, UnusableIdentityIsNotSaved) {
    // In turn: no ID, an empty ID, no record, a record that isn't inside an array, and a status of
    // the wrong type. The last one shows that a valid ID alone is not enough.
    const std::vector<std::string> bodies = {
        testing::recordPage(R"({"name":"No ID"})"),
        testing::recordPage(R"({"id":""})"),
        R"({"data":[],"missing":[],"meta":{}})",
        R"({"data":{"id":"ws-1"},"missing":[],"meta":{}})",
        testing::recordPage(R"({"id":"ws-1","status":false})"),
    };
    for (const auto& body : bodies) {
        server.answer("/v1/account", testing::jsonAnswer(200, body));
        const auto r = t.run({"auth", "login", "-o", "json"});
        EXPECT_EQ(r.code, 6) << body;
        EXPECT_EQ(r.out, "") << body;
        EXPECT_EQ(r.err, "the API returned an invalid account identity\n") << body;
    }
    // Checked once after the loop: the store started empty, so a single save in one of the five
    // runs would show here.
    EXPECT_EQ(store->size(), 0U);
}

// Writing the new key comes before removing the old session. When the write fails, neither entry
// has changed and the user is still signed in as before.
TEST_F(AuthLogin, FailingStoreLeavesWhatWasSaved) {
    saveSession(testing::workspaceA);
    saveKey("brv_old_key");
    const auto before = store->entry(browserService, user());
    answerIdentity();
    // From here on writes to the store fail. The entries above had to be saved first.
    store->fail(testing::memoryCredentials::operation::set);
    const auto r = t.run({"auth", "login"});
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "the key was validated but could not be saved. Use BREVANTA_API_KEY with the default profile\n");
    EXPECT_EQ(store->entry(keyService, user()), "brv_old_key");
    EXPECT_EQ(store->entry(browserService, user()), before);
}

// The opposite failure: the key is already written when the removal fails. It is not rolled back,
// but the command still exits with 6, because the session that is left would take precedence over
// the new key.
TEST_F(AuthLogin, KeyStaysSavedWhenTheOldSessionCannotBeCleared) {
    saveSession(testing::workspaceA);
    answerIdentity();
    store->fail(testing::memoryCredentials::operation::remove);
    const auto r = t.run({"auth", "login"});
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "API key saved. The credential store could not clear the prior browser sign-in for this profile.\n");
    EXPECT_EQ(store->entry(keyService, user()), typedKey);
    EXPECT_TRUE(store->entry(browserService, user()).has_value());
}

TEST_F(AuthLogin, KeyReaderErrorEndsTheLoginBeforeAnyRequest) {
    // Stands in for a reader that refuses the input. An error made with `invalid` ends in exit
    // code 2, and its text is printed unchanged.
    t.a.readKey = [](const app&, const support::contextRef&) -> support::result<support::secret> {
        return std::unexpected(invalid("enter a valid API key"));
    };
    const auto r = t.run({"auth", "login"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "enter a valid API key\n");
    EXPECT_EQ(server.requestCount(), 0U);
    EXPECT_EQ(store->size(), 0U);
}

TEST_F(AuthLogin, ScriptInputIsRefusedBeforeThePrompt) {
    // The test app's input is plain text and no terminal, so the prompt refuses it instead of
    // reading a key from a pipe.
    t.a.readKey = promptForKey;  // the default, over the test app's text input
    const auto r = t.run({"auth", "login"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "auth login needs an interactive terminal. Use BREVANTA_API_KEY for scripts\n");
    EXPECT_EQ(server.requestCount(), 0U);
}

// The real prompt on a pseudo-terminal.
class AuthPrompt : public serviceTest {
protected:
    // Both replacements are needed: the real prompt accepts only a terminal, and the fixture's
    // default reader would never look at one. `pty` is a member and so is already constructed when
    // this body runs.
    AuthPrompt() {
        t.a.in = std::make_shared<testing::terminalInput>(pty.follower());
        t.a.readKey = promptForKey;
    }
    testing::pseudoTerminal pty;
};

TEST_F(AuthPrompt, TypedKeyIsReadHiddenAndSaved) {
    answerIdentity();
    // 512 bytes is the longest key accepted; the next test shows 513 refused.
    const std::string key(512, 'k');
    // Typed ahead of the run. The terminal holds the line until the prompt reads it.
    pty.type(key + "\n");
    // Must exist before the run to see the memory the command uses. The check follows directly
    // after the run, before other code handles the key.
    const testing::watchedMemory memory;
    const auto r = t.run({"auth", "login", "-o", "json"});
    // The typed key and the request field that carried it.
    EXPECT_TRUE(memory.allReturnedZeroed());
    ASSERT_EQ(r.code, 0) << r.err;
    // Prompt and hint go to stderr, so stdout holds nothing but the JSON document. The key itself
    // must not appear in either.
    EXPECT_EQ(r.err, "Get your workspace key at " + keyPage(t.a) + "\nAPI key (hidden): \n");
    EXPECT_EQ(store->entry(keyService, user()), key);
    // The prompt turns echo off while it reads; leaving it off would make the user's shell type
    // blind.
    EXPECT_TRUE(pty.echoing());
}

TEST_F(AuthPrompt, MalformedKeysAreRefusedWithoutRequestOrSaving) {
    // Spaces at the ends are refused and not trimmed, so a badly pasted key gives an error and is
    // not silently altered.
    const std::vector<std::pair<std::string, std::string>> typed = {
        {"empty", ""},
        {"inner space", "brv live"},
        {"trailing space", "brv_live "},
        {"leading space", " brv_live"},
        {"tab", "brv\tlive"},
        {"control character", "brv\x01live"},
        {"escape", "brv\x1b[2Jlive"},
        {"non-ASCII", "brv_lïve"},
        {"513 bytes", std::string(513, 'k')},
    };
    for (const auto& [name, key] : typed) {
        pty.type(key + "\n");
        const auto r = t.run({"auth", "login"});
        EXPECT_EQ(r.code, 2) << name;
        EXPECT_EQ(r.out, "") << name;
        // Only the end of stderr is compared, since the line that says where to get a key comes
        // before it.
        EXPECT_THAT(r.err, HasSubstr("API key (hidden): \nenter a valid API key\n")) << name;
    }
    EXPECT_EQ(server.requestCount(), 0U);
    EXPECT_EQ(store->size(), 0U);
}

TEST_F(AuthPrompt, EndOfInputIsAReadFailure) {
    // Ctrl-D on an empty line, which a terminal reports as end of input. That is a failed read
    // with exit code 6, unlike an empty line, which is a malformed key with exit code 2.
    pty.type("\x04");
    const auto r = t.run({"auth", "login"});
    EXPECT_EQ(r.code, 6);
    EXPECT_THAT(r.err, HasSubstr("API key (hidden): \ncould not read the API key\n"));
    EXPECT_EQ(server.requestCount(), 0U);
}

TEST_F(AuthPrompt, InterruptEndsThePrompt) {
    const support::cancelScope scope = support::withCancel(support::backgroundContext());
    // Cancelled before the command starts, so the prompt meets an ended context at once and the
    // test needs no timing.
    scope.cancel();
    const auto r = t.run({"auth", "login"}, scope.ctx());
    EXPECT_EQ(r.code, 130);
    EXPECT_THAT(r.err, HasSubstr("could not read the API key: context canceled\n"));
    // Echo has to be restored on the interrupted path as well.
    EXPECT_TRUE(pty.echoing());
}

class AuthLogout : public serviceTest {};

// Logout can be repeated: with nothing left to remove it still exits with 0 and says so.
TEST_F(AuthLogout, TwiceRemovesThenFindsNothing) {
    saveSession(testing::workspaceA);
    saveKey("brv_saved_key");
    saveKey("brv_other_key", "work");
    auto r = t.run({"auth", "logout", "-o", "tsv"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Field\tValue\nProfile\tdefault\nStatus\tRemoved saved credentials\n");
    EXPECT_EQ(store->size(), 1U);  // the other profile's key stays

    r = t.run({"auth", "logout", "-o", "tsv"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Field\tValue\nProfile\tdefault\nStatus\tNo saved credentials\n");
    r = t.run({"auth", "logout", "-o", "json"});
    EXPECT_EQ(r.out, R"({"environment_key_set":false,"profile":"default","removed":false,"schema":"brevanta.cli.auth.v1"})"
                     "\n");
    // Three logouts and no request: signing out is purely local and works without a connection.
    EXPECT_EQ(server.requestCount(), 0U);
}

// `removed` is true if either entry was there. The first run finds only a session, the second only
// a key.
TEST_F(AuthLogout, EitherEntryCountsAsRemoved) {
    saveSession(testing::workspaceA);
    auto r = t.run({"auth", "logout", "-o", "json"});
    EXPECT_THAT(r.out, HasSubstr(R"("removed":true)"));
    saveKey("brv_saved_key");
    r = t.run({"auth", "logout", "-o", "json"});
    EXPECT_THAT(r.out, HasSubstr(R"("removed":true)"));
    EXPECT_EQ(store->size(), 0U);
}

TEST_F(AuthLogout, EnvironmentFooterOnlyForTheDefaultProfile) {
    t.env["BREVANTA_API_KEY"] = "brv_env_key";
    auto r = t.run({"auth", "logout", "-o", "tsv"});
    EXPECT_EQ(r.err, "BREVANTA_API_KEY is still set in the environment.\n");
    r = t.run({"auth", "logout", "-o", "json"});
    EXPECT_THAT(r.out, HasSubstr(R"("environment_key_set":true)"));
    r = t.run({"auth", "logout", "-o", "tsv", "--profile", "work"});
    EXPECT_EQ(r.err, "");
    r = t.run({"auth", "logout", "-o", "table", "--profile", "work"});
    // Looks at stdout, because the table view prints its footer there and not on stderr.
    EXPECT_THAT(r.out, Not(HasSubstr("BREVANTA_API_KEY")));
}

// The error says that the credential could not be removed, and both entries must indeed still be
// there.
TEST_F(AuthLogout, StoreFailureStops) {
    saveSession(testing::workspaceA);
    saveKey("brv_saved_key");
    store->fail(testing::memoryCredentials::operation::remove);
    const auto r = t.run({"auth", "logout"});
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "could not remove the local credential\n");
    EXPECT_EQ(store->size(), 2U);
}

// An ended context is told apart from a failing store: exit code 130 instead of 6, with the
// interrupted store operation named.
TEST_F(AuthLogout, AnInterruptAtTheStoreEndsItAsInterrupted) {
    saveSession(testing::workspaceA);
    saveKey("brv_saved_key");
    const support::cancelScope scope = support::withCancel(support::backgroundContext());
    scope.cancel();
    const auto r = t.run({"auth", "logout"}, scope.ctx());
    EXPECT_EQ(r.code, 130);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "credential store delete ended: context canceled\n");
    EXPECT_EQ(store->size(), 2U);
}

class AuthStatus : public serviceTest {};

// The command reports whatever workspace state the API gives, so a suspended one is a success.
TEST_F(AuthStatus, ShowsTheWorkspaceOfTheCurrentCredential) {
    saveKey("brv_saved_key");
    answerIdentity(R"({"id":"ws-1","name":"Acme","status":"suspended","mode":"live","metering":"credits","future":true})");
    auto r = t.run({"auth", "status", "-o", "tsv"});
    ASSERT_EQ(r.code, 0) << r.err;  // the service answers; no workspace rule here
    // The answer has no credential kind, so that row keeps its label with an empty value.
    EXPECT_EQ(r.out,
              "Field\tValue\nAccount\tAcme\nAccount ID\tws-1\nStatus\tsuspended\nAccess mode\tlive\nMetering\tcredits\n"
              "Credential\t\n");
    r = t.run({"auth", "status", "-o", "json"});
    // The page is passed through with its envelope and the unknown member `future`, where login
    // builds a document of its own.
    EXPECT_EQ(
        r.out,
        R"({"data":[{"id":"ws-1","name":"Acme","status":"suspended","mode":"live","metering":"credits","future":true}],"missing":[],"meta":{}})"
        "\n");
}

// The interrupt takes effect while the credential is read, before there is a key to send.
TEST_F(AuthStatus, AnInterruptAtTheStoreSendsNothing) {
    saveKey("brv_saved_key");
    const support::cancelScope scope = support::withCancel(support::backgroundContext());
    scope.cancel();
    const auto r = t.run({"auth", "status"}, scope.ctx());
    EXPECT_EQ(r.code, 130);
    EXPECT_EQ(r.err, "credential store read ended: context canceled\n");
    EXPECT_EQ(server.requestCount(), 0U);
}

// With an empty store the command can't build a request. It names both ways to sign in and exits
// with 3, like a refused key.
TEST_F(AuthStatus, NobodySignedIn) {
    const auto r = t.run({"auth", "status"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "sign in with brevanta auth browser, or connect an API key with brevanta auth login\n");
    EXPECT_EQ(server.requestCount(), 0U);
}

TEST_F(AuthStatus, ForbiddenProblemInJson) {
    saveKey("brv_saved_key");
    server.answer("/v1/account", testing::problemAnswer(403, "forbidden", "No <access> & more"));
    const auto r = t.run({"auth", "status", "-o", "json"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, R"({"status":403,"code":"forbidden","detail":"No \u003caccess\u003e \u0026 more"})"
                     "\n");
}

}  // namespace
}  // namespace brevanta::cli
