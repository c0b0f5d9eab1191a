// The sandbox's sign-in issuer: which authorization requests it serves and how it
// answers them, and the token endpoint's rules (single-use codes bound to their PKCE
// challenge, the registered client, redirect address and resource).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>

#include "service/issuer.hpp"
#include "service_fixture.hpp"
#include "support/crypto.hpp"
#include "support/form_encoding.hpp"

namespace brevanta::sandbox {
namespace {

using support::base64url;

// The verifier and challenge of RFC 7636, appendix B.
constexpr std::string_view verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
// Unpadded base64url of a 32-byte SHA-256 digest takes 43 characters, since 256 bits at 6 bits a
// character round up to 43. The rejection cases below cut or alter this value to break either its
// length or its alphabet.
constexpr std::string_view challenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
// The issuer compares the resource as an exact value: the same origin with /v2 is refused, both at
// authorization and at the token endpoint. This string also appears inside the expected error
// text, so the two have to change together.
constexpr std::string_view resource = "https://127.0.0.1:18443/v1";
// The issuer has to hand this back unchanged on approval and on refusal alike, because a client
// uses it to match the redirect to the request it started.
constexpr std::string_view clientState = "Xq3_state-value";

using formFields = std::vector<std::pair<std::string, std::string>>;

// The baseline that the negative tests start from: each changes one thing, so a refusal can be put
// down to that change. The approval page test searches for the encoding of this list as one string
// inside the links, so the order of the encoded fields matters there.
formFields goodAuthorization() {
    return {{"client_id", "brevanta-cli"},
            {"code_challenge", std::string(challenge)},
            {"code_challenge_method", "S256"},
            {"redirect_uri", "http://127.0.0.1:18447/oauth/callback"},
            {"resource", std::string(resource)},
            {"response_type", "code"},
            {"scope", "profile"},
            {"state", std::string(clientState)}};
}

// Serves both as the query of a GET and as the body of a token POST, since the two share one
// encoding. The fields stay a list and not a map, so a name given twice is sent twice, which the
// repeated-parameter cases rely on.
std::string query(const formFields& p) {
    std::vector<support::formPair> pairs;
    for (const auto& [name, value] : p) pairs.emplace_back(name, value);
    return support::formEncode(std::move(pairs));
}

// Works on its own copy, so the caller's list is left as it was. Every pair of that name is
// dropped first, then the new value goes at the end. No value means the field is absent, while an
// empty string keeps it present but empty; the issuer answers these differently, as in "state is
// missing." against "state must be 1 to 1024 printable characters."
formFields with(formFields p, const std::string& name, std::optional<std::string> value) {
    std::erase_if(p, [&](const auto& pair) { return pair.first == name; });
    if (value) p.emplace_back(name, *value);
    return p;
}

// The query parameters of a Location header, decoded.
std::map<std::string, std::string> locationParams(const std::string& location) {
    std::string path = "/";
    // A location without a question mark, an empty one included, makes find return npos and substr
    // throw std::out_of_range, so a reply that isn't a redirect fails the calling test here.
    path += location.substr(location.find('?'));
    const auto target = parseTarget(path);
    std::map<std::string, std::string> out;
    if (target) {
        // A repeated name keeps its last value only, so this map can't show that a parameter was
        // sent twice.
        for (const auto& [name, value] : target->params) out[name] = value;
    }
    // A target that doesn't parse gives an empty map, which then shows up in the callers as
    // missing values.
    return out;
}

// The prefix includes the question mark, so the port and the path must match to the end:
// "/oauth/callback/?" or a longer path would not pass.
bool isLoopbackCallback(const std::string& location) { return location.starts_with("http://127.0.0.1:18447/oauth/callback?"); }

// GoogleTest builds a new fixture for each test, so codes, sessions and the clock never carry over
// from one test to the next. The usual path is approvedCode, then tokenForm, then exchange, then
// account with the token that came back.
class SandboxIssuer : public ::testing::Test {
protected:
    explicit SandboxIssuer(signInMode mode = signInMode::ask)
        : f(workspaceState::active, faultKind::none, 10min, [mode](serviceSettings& s) {
              // The mode decides what /oauth/authorize does with a good request: ask shows the
              // page, approve and decline redirect straight away. The 900-second lifetime set
              // beside it is what the expiry test counts down and what it expects in expires_in.
              s.signIn = mode;
              s.tokenLifetime = 900s;
          }) {}

    serverResponse authorize(const formFields& p = goodAuthorization()) { return f.issuer("GET", "/oauth/authorize?" + query(p)); }

    // Approves a good request through the page's link and returns the code.
    std::string approvedCode() {
        // Goes straight to the decision address without loading the page first. That works because
        // the link carries the complete request, so the issuer needs no memory of having shown the
        // page.
        const auto r = f.issuer("GET", "/oauth/decide?decision=approve&" + query(goodAuthorization()));
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions can only be used in
        // functions that return void. If the reply has no Location, locationParams throws on the
        // next line anyway.
        EXPECT_EQ(r.status, 302);
        return locationParams(r.headers.get("Location"))["code"];
    }

    // The client, redirect address and resource repeat the authorization's values, since the code
    // is bound to them. The verifier is sent here for the first time; the authorization carried
    // only its digest.
    formFields tokenForm(const std::string& code) {
        return {{"client_id", "brevanta-cli"},
                {"code", code},
                {"code_verifier", std::string(verifier)},
                {"grant_type", "authorization_code"},
                {"redirect_uri", "http://127.0.0.1:18447/oauth/callback"},
                {"resource", std::string(resource)}};
    }
    serverResponse exchange(const formFields& form) { return f.issuer("POST", "/oauth/token", query(form)); }

    // Reads the account with a bearer token in place of an API key, marking the request as a
    // command-line sign-in. The extra headers let a test name a workspace along with the token.
    serverResponse account(const std::string& token, std::vector<std::pair<std::string, std::string>> extra = {}) {
        extra.emplace_back("Authorization", "Bearer " + token);
        extra.emplace_back("X-Brevanta-CLI-OAuth", "1");
        return f.get("/v1/account", "", std::move(extra));
    }

    // One service stands behind both the issuer and the API, which is why a token from f.issuer is
    // accepted by f.get. Adding to f.now moves the time by which codes and tokens expire, so no
    // test has to sleep.
    serviceFixture f;
};

// TEST_F needs a fixture it can construct without arguments, so each sign-in mode other than the
// default gets a small class of its own.
class SandboxIssuerApproving : public SandboxIssuer {
protected:
    SandboxIssuerApproving() : SandboxIssuer(signInMode::approve) {}
};

class SandboxIssuerDeclining : public SandboxIssuer {
protected:
    SandboxIssuerDeclining() : SandboxIssuer(signInMode::decline) {}
};

TEST(SandboxIssuerSecrets, TheChallengeIsTheS256OfTheVerifier) {
    // A fixed pair from the standard pins the digest and its encoding together; a round trip
    // through our own code would miss an error made the same way on both sides.
    EXPECT_EQ(challengeOf(verifier), challenge);
    const auto secret = randomSecret();
    ASSERT_TRUE(secret.has_value());
    // 43 characters is again 32 bytes in unpadded base64url. A verifier must have at least 43, so
    // a secret of this form can serve as one.
    EXPECT_TRUE(std::regex_match(*secret, std::regex("[A-Za-z0-9_-]{43}")));
    EXPECT_NE(*secret, randomSecret());
    // The bytes fb ff split into the six-bit groups 62, 63 and 60, which are "-", "_" and "8".
    // Standard base64 would give "+/8=", so this one short input checks both replaced characters
    // and the missing padding.
    EXPECT_EQ(base64url("\xfb\xff"), "-_8");
}

TEST_F(SandboxIssuer, TheApprovalPageOffersApproveAndDeclineWithoutScript) {
    const auto r = authorize();
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.headers.get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.headers.get("Cache-Control"), "no-store");
    // In ask mode nothing may be decided before the user chooses, so a good request gets a page
    // and no redirect.
    EXPECT_FALSE(r.headers.contains("Location"));
    EXPECT_NE(r.body.find(">Approve</a>"), std::string::npos);
    EXPECT_NE(r.body.find(">Decline</a>"), std::string::npos);
    EXPECT_NE(r.body.find("Sandbox Trading Desk"), std::string::npos);
    // The tag is searched without its closing bracket, so a script element with attributes is
    // caught too.
    EXPECT_EQ(r.body.find("<script"), std::string::npos);
    // The links carry the whole request again, its "&" written as "&amp;" inside the attribute.
    const std::string link = std::regex_replace(query(goodAuthorization()), std::regex("&"), "&amp;");
    // Matching the attribute as a whole checks that the decision comes first, that no field of the
    // request is lost and that each link sits under its own label.
    EXPECT_NE(r.body.find("href=\"/oauth/decide?decision=approve&amp;" + link + "\">Approve</a>"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("href=\"/oauth/decide?decision=decline&amp;" + link + "\">Decline</a>"), std::string::npos);
}

TEST_F(SandboxIssuer, ApprovingRedirectsToTheLoopbackWithACodeAndTheState) {
    const auto r = f.issuer("GET", "/oauth/decide?decision=approve&" + query(goodAuthorization()));
    ASSERT_EQ(r.status, 302);
    const std::string location = r.headers.get("Location");
    EXPECT_TRUE(isLoopbackCallback(location)) << location;
    auto got = locationParams(location);
    EXPECT_TRUE(std::regex_match(got["code"], std::regex("[A-Za-z0-9_-]{43}")));
    EXPECT_EQ(got["state"], clientState);
    EXPECT_EQ(got.count("error"), 0U);
}

TEST_F(SandboxIssuer, DecliningRedirectsWithAccessDeniedAndTheState) {
    const auto r = f.issuer("GET", "/oauth/decide?decision=decline&" + query(goodAuthorization()));
    ASSERT_EQ(r.status, 302);
    const std::string location = r.headers.get("Location");
    EXPECT_TRUE(isLoopbackCallback(location)) << location;
    const auto got = locationParams(location);
    // Comparing the whole map also rules out a code slipping into a refusal, which checks on
    // single keys would miss.
    EXPECT_EQ(got, (std::map<std::string, std::string>{{"error", "access_denied"}, {"state", std::string(clientState)}}));
}

// A redirect would send the browser to an address taken from a request that failed its checks, so
// the error has to stay on the issuer's own page.
TEST_F(SandboxIssuer, ABadRequestGetsAnErrorPageAndNeverARedirect) {
    struct badCase {
        const char* name;
        formFields request;
        std::string reason;
    };
    const auto good = goodAuthorization();
    auto twice = good;
    // The baseline already has a state, so this adds a second one. with() can't build this case,
    // since it removes the old value first.
    twice.emplace_back("state", "other");
    auto twoRedirects = good;
    twoRedirects.emplace_back("redirect_uri", "https://elsewhere.example.test/cb");
    const std::vector<badCase> cases = {
        {"no client", with(good, "client_id", std::nullopt), "client_id is missing."},
        {"unknown client", with(good, "client_id", "someone-else"), "client_id names no client of this issuer."},
        {"another host", with(good, "redirect_uri", "https://elsewhere.example.test/oauth/callback"),
         "redirect_uri is not the address registered for this client."},
        {"another port", with(good, "redirect_uri", "http://127.0.0.1:18448/oauth/callback"),
         "redirect_uri is not the address registered for this client."},
        {"localhost", with(good, "redirect_uri", "http://localhost:18447/oauth/callback"),
         "redirect_uri is not the address registered for this client."},
        {"trailing slash", with(good, "redirect_uri", "http://127.0.0.1:18447/oauth/callback/"),
         "redirect_uri is not the address registered for this client."},
        {"no redirect", with(good, "redirect_uri", std::nullopt), "redirect_uri is missing."},
        {"redirect twice", twoRedirects, "redirect_uri is given more than once."},
        {"implicit grant", with(good, "response_type", "token"), "response_type must be code."},
        {"plain PKCE", with(good, "code_challenge_method", "plain"), "code_challenge_method must be S256."},
        {"lower-case method", with(good, "code_challenge_method", "s256"), "code_challenge_method must be S256."},
        {"no challenge", with(good, "code_challenge", std::nullopt), "code_challenge is missing."},
        {"short challenge", with(good, "code_challenge", std::string(challenge.substr(1))),
         "code_challenge must be the 43-character base64url SHA-256 digest of a verifier."},
        {"padded challenge", with(good, "code_challenge", std::string(challenge.substr(1)) + "="),
         "code_challenge must be the 43-character base64url SHA-256 digest of a verifier."},
        {"standard base64 challenge", with(good, "code_challenge", "+" + std::string(challenge.substr(1))),
         "code_challenge must be the 43-character base64url SHA-256 digest of a verifier."},
        {"another resource", with(good, "resource", "https://127.0.0.1:18443/v2"),
         "resource must be https://127.0.0.1:18443/v1."},
        {"no resource", with(good, "resource", std::nullopt), "resource is missing."},
        {"unknown scope", with(good, "scope", "profile admin"), "scope must be profile."},
        {"empty scope", with(good, "scope", ""), "scope must be profile."},
        {"no state", with(good, "state", std::nullopt), "state is missing."},
        {"empty state", with(good, "state", ""), "state must be 1 to 1024 printable characters."},
        {"state with a line break", with(good, "state", "a\nb"), "state must be 1 to 1024 printable characters."},
        {"state of 1025 bytes", with(good, "state", std::string(1025, 's')), "state must be 1 to 1024 printable characters."},
        {"state twice", twice, "state is given more than once."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The decision link can be opened without the page, so it has to repeat all the checks of
        // the authorization. With decision=approve in front, a check left out there would show as
        // a 302 carrying a code.
        for (const std::string& path : {std::string("/oauth/authorize?"), std::string("/oauth/decide?decision=approve&")}) {
            const auto r = f.issuer("GET", path + query(c.request));
            EXPECT_EQ(r.status, 400);
            EXPECT_FALSE(r.headers.contains("Location"));
            EXPECT_EQ(r.headers.get("Content-Type"), "text/html; charset=utf-8");
            // The paragraph is matched with its tags, so the page must give exactly this reason
            // and nothing before or after it.
            EXPECT_NE(r.body.find("<p id=\"reason\">" + c.reason + "</p>"), std::string::npos) << r.body;
        }
    }
}

TEST_F(SandboxIssuer, TheDecisionMustBeApproveOrDeclineOnce) {
    // The decision is absent, unknown or given twice. The prefixes end in "&" so that the request,
    // which is good in itself, can follow directly; the 400 can then only come from the decision.
    for (const std::string decision : {"", "decision=yes&", "decision=approve&decision=decline&"}) {
        SCOPED_TRACE(decision);
        const auto r = f.issuer("GET", "/oauth/decide?" + decision + query(goodAuthorization()));
        EXPECT_EQ(r.status, 400);
        EXPECT_FALSE(r.headers.contains("Location"));
        EXPECT_NE(r.body.find("decision must be approve or decline, once."), std::string::npos);
    }
}

TEST_F(SandboxIssuer, StateIsEscapedOnThePageAndEncodedInTheRedirect) {
    // The value has characters with a meaning in HTML as well as in a query. Put into the redirect
    // unencoded, its "&" would end the parameter and the client would read back only "<b>".
    const auto p = with(goodAuthorization(), "state", "<b>&\"x y");
    const auto page = authorize(p);
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.body.find("<b>"), std::string::npos);
    const auto r = f.issuer("GET", "/oauth/decide?decision=decline&" + query(p));
    EXPECT_EQ(locationParams(r.headers.get("Location"))["state"], "<b>&\"x y");
}

TEST_F(SandboxIssuerApproving, TheSwitchApprovesAtOnce) {
    const auto r = authorize();
    ASSERT_EQ(r.status, 302);
    const std::string location = r.headers.get("Location");
    EXPECT_TRUE(isLoopbackCallback(location)) << location;
    const auto code = locationParams(location)["code"];
    // Exchanging the code shows that a code given without the page is as good as one from the
    // approval link.
    EXPECT_EQ(exchange(tokenForm(code)).status, 200);
    // A bad request is still refused with a page.
    EXPECT_EQ(authorize(with(goodAuthorization(), "redirect_uri", "http://127.0.0.1:1/oauth/callback")).status, 400);
}

TEST_F(SandboxIssuerDeclining, TheSwitchDeclinesAtOnce) {
    const auto r = authorize();
    ASSERT_EQ(r.status, 302);
    const auto got = locationParams(r.headers.get("Location"));
    EXPECT_EQ(got.at("error"), "access_denied");
    EXPECT_EQ(got.at("state"), clientState);
    EXPECT_EQ(got.count("code"), 0U);
}

TEST_F(SandboxIssuer, TheCodeBuysABearerSessionOfTheDemoWorkspaceThatExpires) {
    const auto r = exchange(tokenForm(approvedCode()));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.headers.get("Content-Type"), "application/json");
    EXPECT_EQ(r.headers.get("Cache-Control"), "no-store");
    const auto doc = parsed(r);
    const std::string token = text(doc.root(), "access_token");
    // Three base64url parts joined by dots, the compact form of a signed token. Only the shape is
    // checked here; that the token works is shown by reading the account with it.
    EXPECT_TRUE(std::regex_match(token, std::regex("[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+"))) << token;
    EXPECT_EQ(text(doc.root(), "token_type"), "Bearer");
    EXPECT_EQ(text(doc.root(), "expires_in"), "900");

    const auto who = account(token);
    ASSERT_EQ(who.status, 200) << who.body;
    const auto identity = parsed(who);
    const auto record = identity.root().member("data")->element(0);
    const std::string id = text(record, "id");
    EXPECT_TRUE(std::regex_match(id, std::regex("[a-f0-9]{8}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{12}"))) << id;
    // The session has to belong to the demo workspace, so the ID in the reply is compared with the
    // service's own state and not only with a pattern.
    EXPECT_EQ(id, f.svc->state().workspaces.demo().terms().id);
    EXPECT_EQ(text(record, "credential_kind"), "cli_oauth");
    EXPECT_EQ(text(record, "name"), "Sandbox Trading Desk");

    // Naming a workspace is allowed when it is the token's own. The next line names another one,
    // and the same valid token is then refused.
    EXPECT_EQ(account(token, {{"X-Brevanta-CLI-Workspace", id}}).status, 200);
    EXPECT_EQ(account(token, {{"X-Brevanta-CLI-Workspace", "00000000-0000-4000-8000-000000000000"}}).status, 401);

    // The clock hasn't moved since the token was issued, so this is its last good second. One more
    // makes 900, and the token is refused at exactly its lifetime, not after it. The reads in
    // between don't extend it.
    f.now += 899s;
    EXPECT_EQ(account(token).status, 200);
    f.now += 1s;
    const auto expired = account(token);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(text(parsed(expired).root(), "code"), "invalid_token");
}

TEST_F(SandboxIssuer, ACodeIsUsedOnce) {
    const std::string code = approvedCode();
    ASSERT_EQ(exchange(tokenForm(code)).status, 200);
    const auto again = exchange(tokenForm(code));
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(text(parsed(again).root(), "error"), "invalid_grant");
    // An error reply must not carry a token beside its error code.
    EXPECT_FALSE(parsed(again).root().member("access_token").has_value());
}

TEST_F(SandboxIssuer, TheVerifierMustMatchTheChallengeAndAFailedTryUsesTheCode) {
    const std::string code = approvedCode();
    // 43 letters are a well-formed verifier, so the request gets as far as the digest comparison,
    // and the description below confirms that this was the rule that failed.
    const auto wrong = exchange(with(tokenForm(code), "code_verifier", std::string(43, 'A')));
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(text(parsed(wrong).root(), "error"), "invalid_grant");
    EXPECT_EQ(text(parsed(wrong).root(), "error_description"), "code_verifier does not match the code challenge.");
    // Guessing on is pointless: the code is gone.
    const auto right = exchange(tokenForm(code));
    EXPECT_EQ(text(parsed(right).root(), "error"), "invalid_grant");
}

TEST_F(SandboxIssuer, EveryTokenRuleHasItsOAuthError) {
    struct tokenCase {
        const char* name;
        // A function and not a finished form, because a code can be used once and the loop gets a
        // new one for each case.
        std::function<formFields(const std::string& code)> form;
        std::string error;
    };
    // What is missing decides the error: no client is invalid_client, no grant type or code is
    // invalid_request, and no redirect address or verifier is invalid_grant. The challenge sent as
    // verifier has a valid form but hashes to something else. The short verifier has 42
    // characters, one below the minimum.
    const std::vector<tokenCase> cases = {
        {"another redirect",
         [&](const std::string& c) { return with(tokenForm(c), "redirect_uri", "http://127.0.0.1:18448/oauth/callback"); },
         "invalid_grant"},
        {"no redirect", [&](const std::string& c) { return with(tokenForm(c), "redirect_uri", std::nullopt); }, "invalid_grant"},
        {"another resource", [&](const std::string& c) { return with(tokenForm(c), "resource", "https://127.0.0.1:18443/v2"); },
         "invalid_target"},
        {"no verifier", [&](const std::string& c) { return with(tokenForm(c), "code_verifier", std::nullopt); }, "invalid_grant"},
        {"the challenge as verifier",
         [&](const std::string& c) { return with(tokenForm(c), "code_verifier", std::string(challenge)); }, "invalid_grant"},
        {"verifier too short",
         [&](const std::string& c) { return with(tokenForm(c), "code_verifier", std::string(verifier.substr(1))); },
         "invalid_grant"},
        {"another client", [&](const std::string& c) { return with(tokenForm(c), "client_id", "someone-else"); },
         "invalid_client"},
        {"no client", [&](const std::string& c) { return with(tokenForm(c), "client_id", std::nullopt); }, "invalid_client"},
        {"another grant", [&](const std::string& c) { return with(tokenForm(c), "grant_type", "client_credentials"); },
         "unsupported_grant_type"},
        {"no grant type", [&](const std::string& c) { return with(tokenForm(c), "grant_type", std::nullopt); },
         "invalid_request"},
        {"no code", [&](const std::string& c) { return with(tokenForm(c), "code", std::nullopt); }, "invalid_request"},
        {"an unknown code", [&](const std::string& c) { return with(tokenForm(c), "code", c + "x"); }, "invalid_grant"},
        {"code twice",
         [&](const std::string& c) {
             // Both copies hold the same good code, so the repetition alone is what gets refused.
             auto p = tokenForm(c);
             p.emplace_back("code", c);
             return p;
         },
         "invalid_request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = exchange(c.form(approvedCode()));
        // The status is 400 for invalid_client as well, so clients have to tell the cases apart by
        // the error field.
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.headers.get("Content-Type"), "application/json");
        EXPECT_EQ(text(parsed(r).root(), "error"), c.error);
        EXPECT_FALSE(parsed(r).root().member("access_token").has_value());
    }
}

TEST_F(SandboxIssuer, WrongRedirectInTheExchangeUsesUpTheCode) {
    const std::string code = approvedCode();
    // The failed try spends the code even though the verifier was right; the correct form on the
    // next line then comes too late.
    EXPECT_EQ(exchange(with(tokenForm(code), "redirect_uri", "https://elsewhere.example.test/cb")).status, 400);
    EXPECT_EQ(text(parsed(exchange(tokenForm(code))).root(), "error"), "invalid_grant");
}

TEST_F(SandboxIssuer, ACodeLastsAMinute) {
    // Two codes of the same instant, because an exchange spends the code it tests: one is tried at
    // 59 seconds and accepted, the other at 60 and refused. The limit itself is already too late.
    const std::string late = approvedCode();
    const std::string inTime = approvedCode();
    f.now += 59s;
    EXPECT_EQ(exchange(tokenForm(inTime)).status, 200);
    f.now += 1s;
    EXPECT_EQ(text(parsed(exchange(tokenForm(late))).root(), "error"), "invalid_grant");
}

TEST_F(SandboxIssuer, TheTokenEndpointTakesOnlyAFormByPost) {
    // A good form with an unused code, so the next request can fail only for its media type.
    const std::string body = query(tokenForm(approvedCode()));
    const auto json = f.issuer("POST", "/oauth/token", body, "application/json");
    EXPECT_EQ(json.status, 400);
    EXPECT_EQ(text(parsed(json).root(), "error"), "invalid_request");
    // The method is refused even though the query holds the same fields as a valid form.
    EXPECT_EQ(f.issuer("GET", "/oauth/token?" + body).status, 405);
    // The media type's parameters and case don't matter.
    EXPECT_EQ(
        f.issuer("POST", "/oauth/token", query(tokenForm(approvedCode())), "Application/X-WWW-Form-Urlencoded; charset=UTF-8")
            .status,
        200);
}

}  // namespace
}  // namespace brevanta::sandbox
