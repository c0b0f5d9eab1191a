// Random bytes, SHA-256, base64url both ways and the constant-time comparison.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/crypto.hpp"

namespace brevanta::support {
namespace {

TEST(Base64url, IsUnpadded) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xfe", "-__-"},
    };
    for (const auto& [bytes, encoded] : cases) EXPECT_EQ(base64url(bytes), encoded) << encoded;
}

TEST(Base64url, DecodesWhatItEncodesAndRefusesOtherAlphabets) {
    const std::vector<std::string> inputs = {"", "f", "fo", "foo", "foob", "\xfb\xff\xfe", std::string("a\0b", 3)};
    for (const std::string& bytes : inputs) {
        const auto decoded = fromBase64url(base64url(bytes));
        ASSERT_TRUE(decoded.has_value()) << bytes;
        EXPECT_EQ(*decoded, bytes);
    }
    // The standard alphabet's "+" and "/", padding and white space are not base64url.
    for (const std::string_view text : {"Zm9v+w", "Zm9v/w", "Zg==", "Zm 9v"})
        EXPECT_FALSE(fromBase64url(text).has_value()) << text;
}

TEST(Sha256, KnownDigests) {
    struct digestCase {
        std::string input;
        std::string base64url;  // of the digest
    };
    const std::vector<digestCase> cases = {
        {"", "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU"},
        {"abc", "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0"},
        // RFC 7636, appendix B: the verifier and its S256 challenge.
        {"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"},
    };
    for (const auto& c : cases) {
        const auto digest = sha256(c.input);
        ASSERT_TRUE(digest.has_value());
        EXPECT_EQ(digest->size(), 32U);
        EXPECT_EQ(base64url(*digest), c.base64url) << c.input;
    }
}

TEST(RandomBytes, GivesTheCountAskedForAndDiffers) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        const auto bytes = randomBytes(32);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(bytes->size(), 32U);
        seen.insert(std::string(bytes->view()));
    }
    EXPECT_EQ(seen.size(), 8U);
    const auto none = randomBytes(0);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

TEST(ConstantTimeEqual, SameSizeAndBytesOnly) {
    struct compareCase {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    const std::vector<compareCase> cases = {
        {"", "", true},
        {"state", "state", true},
        {"state", "State", false},
        {"state", "stat", false},
        {"stat", "state", false},
        {"", "x", false},
        {std::string_view("a\0b", 3), std::string_view("a\0c", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(constantTimeEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace brevanta::support
