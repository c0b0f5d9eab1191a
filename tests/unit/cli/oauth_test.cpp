// The pure pieces of the browser sign-in: redirect address, configuration and token
// response checks, PKCE secrets and the authorization address.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/auth/oauth.hpp"
#include "cli/auth/oauth_callback.hpp"
#include "support/json.hpp"

namespace brevanta::cli {
namespace {

constexpr std::string_view issuer = "https://auth.example.test";
constexpr std::string_view api = "https://api.example.test";

struct redirectCase {
    const char* address;
    bool valid;
};

TEST(RedirectAddress, AcceptsOnlyThePlainLoopbackCallback) {
    const std::vector<redirectCase> cases = {
        {"http://127.0.0.1:18447/oauth/callback", true},
        {"HTTP://127.0.0.1:18447/oauth/callback", true},
        {"http://127.0.0.1:1/oauth/callback", true},
        {"https://127.0.0.1:18447/oauth/callback", false},
        {"ftp://127.0.0.1:18447/oauth/callback", false},
        {"127.0.0.1:18447/oauth/callback", false},
        {"http://localhost:18447/oauth/callback", false},
        {"http://127.0.0.2:18447/oauth/callback", false},
        {"http://[::1]:18447/oauth/callback", false},
        {"http://127.0.0.1/oauth/callback", false},
        {"http://127.0.0.1:/oauth/callback", false},
        {"http://127.0.0.1:0/oauth/callback", false},
        {"http://127.0.0.1:65536/oauth/callback", false},
        {"http://127.0.0.1:18a47/oauth/callback", false},
        {"http://user@127.0.0.1:18447/oauth/callback", false},
        {"http://user:pw@127.0.0.1:18447/oauth/callback", false},
        {"http://127.0.0.1:18447/oauth/callback/", false},
        {"http://127.0.0.1:18447/oauth/other", false},
        {"http://127.0.0.1:18447/oauth/callbac%6B", true},
        {"http://127.0.0.1:18447/oauth%2Fcallback", false},
        {"http://127.0.0.1:18447/oauth%2fcallback", false},
        {"http://127.0.0.1:18447/oauth%5Ccallback", false},
        {"http://127.0.0.1:18447/oauth/x/%2E%2E/callback", false},
        {"http://127.0.0.1:18447", false},
        {"http://127.0.0.1:18447/oauth/callback?x=1", false},
        {"http://127.0.0.1:18447/oauth/callback?", false},
        {"http://127.0.0.1:18447/oauth/callback#top", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto parsed = parseRedirectAddress(c.address);
        EXPECT_EQ(parsed.has_value(), c.valid);
        if (!parsed) {
            EXPECT_EQ(parsed.error().message(), "Invalid browser sign-in callback.");
        }
    }
    const auto parsed = parseRedirectAddress(oauthRedirect);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->host, "127.0.0.1");
    EXPECT_EQ(parsed->port, 18447);
    EXPECT_EQ(parsed->authority, "127.0.0.1:18447");
}

TEST(OAuthSecrets, ChallengeIsTheS256OfTheVerifier) {
    // The example of RFC 7636, appendix B.
    const auto challenge = oauthChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    ASSERT_TRUE(challenge.has_value());
    EXPECT_EQ(*challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(OAuthSecrets, RandomSecretsAre43Base64urlCharactersAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        const auto secret = randomOAuthSecret();
        ASSERT_TRUE(secret.has_value());
        EXPECT_EQ(secret->size(), 43U);
        EXPECT_EQ(secret->view().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << secret->view();
        seen.insert(std::string(secret->view()));
    }
    EXPECT_EQ(seen.size(), 8U);
}

TEST(OAuthAddress, AuthorizationAddressForKnownInputs) {
    const oauthConfig config{std::string(issuer), "brevanta-cli", std::string(api) + "/v1", std::string(oauthRedirect)};
    const auto challenge = oauthChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    ASSERT_TRUE(challenge.has_value());
    EXPECT_EQ(authorizationAddress(config, *challenge, "st@te value/1"),
              "https://auth.example.test/oauth/authorize?client_id=brevanta-cli"
              "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A18447%2Foauth%2Fcallback"
              "&resource=https%3A%2F%2Fapi.example.test%2Fv1&response_type=code&scope=profile"
              "&state=st%40te+value%2F1");
}

oauthConfig decodeConfig(std::string_view json) {
    oauthConfig config;
    const auto doc = support::json::document::parse(json);
    EXPECT_TRUE(doc.has_value());
    if (doc) {
        EXPECT_TRUE(decodeOAuthConfig(doc->root(), config).has_value()) << json;
    }
    return config;
}

TEST(OAuthConfig, DecodesWithTheTolerantRules) {
    const oauthConfig config =
        decodeConfig(R"({"ISSUER":"https://auth.example.test","client_id":"cli","Resource":"https://api.example.test/v1",)"
                     R"("redirect_uri":"http://127.0.0.1:18447/oauth/callback","extra":[1,2]})");
    EXPECT_EQ(config.Issuer, issuer);
    EXPECT_EQ(config.ClientID, "cli");
    EXPECT_EQ(config.Resource, "https://api.example.test/v1");
    EXPECT_EQ(config.Redirect, oauthRedirect);
    EXPECT_TRUE(validOAuthConfig(config, issuer, api));

    oauthConfig wrongType;
    const auto doc = support::json::document::parse(R"({"client_id":42})");
    ASSERT_TRUE(doc.has_value());
    EXPECT_FALSE(decodeOAuthConfig(doc->root(), wrongType).has_value());
}

TEST(OAuthConfig, EveryFieldIsChecked) {
    const oauthConfig good{std::string(issuer), "brevanta-cli", std::string(api) + "/v1", std::string(oauthRedirect)};
    ASSERT_TRUE(validOAuthConfig(good, issuer, api));

    struct change {
        const char* name;
        oauthConfig config;
        bool valid;
    };
    const auto with = [&](auto edit) {
        oauthConfig c = good;
        edit(c);
        return c;
    };
    const std::vector<change> cases = {
        {"issuer with a trailing slash", with([](oauthConfig& c) { c.Issuer += "/"; }), false},
        {"another issuer", with([](oauthConfig& c) { c.Issuer = "https://evil.example.test"; }), false},
        {"empty issuer", with([](oauthConfig& c) { c.Issuer.clear(); }), false},
        {"client ID of 200 characters", with([](oauthConfig& c) { c.ClientID = std::string(200, 'c'); }), true},
        {"client ID of 201 characters", with([](oauthConfig& c) { c.ClientID = std::string(201, 'c'); }), false},
        {"client ID with a space", with([](oauthConfig& c) { c.ClientID = "brevanta cli"; }), false},
        {"client ID with a control character", with([](oauthConfig& c) { c.ClientID = "cli\x01"; }), false},
        {"empty client ID", with([](oauthConfig& c) { c.ClientID.clear(); }), false},
        {"resource without /v1", with([](oauthConfig& c) { c.Resource = std::string(api); }), false},
        {"resource /v2", with([](oauthConfig& c) { c.Resource = std::string(api) + "/v2"; }), false},
        {"resource with a trailing slash", with([](oauthConfig& c) { c.Resource += "/"; }), false},
        {"resource of another origin", with([](oauthConfig& c) { c.Resource = "https://api.other.test/v1"; }), false},
        {"redirect elsewhere", with([](oauthConfig& c) { c.Redirect = "http://127.0.0.1:18448/oauth/callback"; }), false},
        {"redirect by name", with([](oauthConfig& c) { c.Redirect = "http://localhost:18447/oauth/callback"; }), false},
    };
    for (const auto& c : cases) EXPECT_EQ(validOAuthConfig(c.config, issuer, api), c.valid) << c.name;
}

constexpr std::string_view issuedToken = "eyJhbGciOiJFUzI1NiJ9.eyJzdWIiOiJjbGkifQ.c2lnbmF0dXJl";

struct exchangeCase {
    const char* name;
    std::string json;
    bool decodes;
    bool valid;
};

TEST(OAuthExchange, DecodesAndChecksTheTokenResponse) {
    const auto body = [](std::string_view accessToken, std::string_view type, std::string_view expires) {
        return "{\"access_token\":\"" + std::string(accessToken) + "\",\"token_type\":\"" + std::string(type) +
               "\",\"expires_in\":" + std::string(expires) + "}";
    };
    const std::vector<exchangeCase> cases = {
        {"lower-case bearer", body(issuedToken, "bearer", "3600"), true, true},
        {"Bearer", body(issuedToken, "Bearer", "3600"), true, true},
        {"BEARER for a day", body(issuedToken, "BEARER", "86400"), true, true},
        {"one second", body(issuedToken, "bearer", "1"), true, true},
        {"expires_in 0", body(issuedToken, "bearer", "0"), true, false},
        {"expires_in 86401", body(issuedToken, "bearer", "86401"), true, false},
        {"negative lifetime", body(issuedToken, "bearer", "-5"), true, false},
        {"mac token type", body(issuedToken, "mac", "3600"), true, false},
        {"token of two segments", body("abc.def", "bearer", "3600"), true, false},
        {"token with a bad character", body("abc.d+f.ghi", "bearer", "3600"), true, false},
        {"token of 8193 bytes", body(std::string(8189, 'a') + ".b.c", "bearer", "3600"), true, false},
        {"fractional lifetime", body(issuedToken, "bearer", "3600.5"), false, false},
        {"lifetime as text", body(issuedToken, "bearer", "\"3600\""), false, false},
        {"missing token", R"({"token_type":"bearer","expires_in":3600})", true, false},
        {"missing type", "{\"access_token\":\"" + std::string(issuedToken) + "\",\"expires_in\":3600}", true, false},
        {"missing lifetime", "{\"access_token\":\"" + std::string(issuedToken) + "\",\"token_type\":\"bearer\"}", true, false},
        {"not an object", "[1]", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = support::json::document::parse(c.json);
        ASSERT_TRUE(doc.has_value());
        oauthExchange decoded;
        const bool decodes = decodeOAuthExchange(doc->root(), decoded).has_value();
        EXPECT_EQ(decodes, c.decodes);
        EXPECT_EQ(decodes && validOAuthExchange(decoded), c.valid);
    }
    // Exactly 8192 bytes is still a valid token.
    EXPECT_TRUE(validOAuthExchange({std::string(8188, 'a') + ".b.c", "bearer", 60}));
}

}  // namespace
}  // namespace brevanta::cli
