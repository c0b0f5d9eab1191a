// The sign-in callback listener's checks on one request, without a socket: which
// requests carry a result, and the answer every other one gets.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/auth/callback_request.hpp"

namespace brevanta::cli {
namespace {

constexpr std::string_view authority = "127.0.0.1:18447";
constexpr std::string_view state = "st4te";

// Two kinds of refusal are kept apart: 404 when the method, host, path, user information or query
// size rules the request out, 400 when it reaches the callback but its parameters cannot be used.
// The target is a std::string because two rows append thousands of characters at run time.
struct requestCase {
    const char* name;
    const char* method;
    std::string target;
    const char* host;
    int status;
    const char* code;  // for a 200: the code handed over, empty when declined
};

TEST(CallbackRequest, OnlyThisSignInsCallbackCarriesAResult) {
    // The numbers separate the two size limits. 8200 characters alone exceed 8192, and the 404
    // shows that the query size is judged before the code, which would be too long as well. With
    // 2049 the query is 17 + 2049 = 2066 bytes, well within 8 KiB, so that 400 comes from the code
    // limit.
    const std::vector<requestCase> cases = {
        {"a code", "GET", "/oauth/callback?code=abc%2F1+2&state=st4te", "127.0.0.1:18447", 200, "abc/1 2"},
        {"declined", "GET", "/oauth/callback?error=access_denied&state=st4te", "127.0.0.1:18447", 200, ""},
        {"absolute form names its own host", "GET", "http://127.0.0.1:18447/oauth/callback?state=st4te&code=c", "x", 200, "c"},
        {"user information", "GET", "http://u@127.0.0.1:18447/oauth/callback?state=st4te&code=c", "127.0.0.1:18447", 404,
         nullptr},
        {"another method", "POST", "/oauth/callback?state=st4te&code=c", "127.0.0.1:18447", 404, nullptr},
        {"another host", "GET", "/oauth/callback?state=st4te&code=c", "localhost:18447", 404, nullptr},
        {"no Host", "GET", "/oauth/callback?state=st4te&code=c", "", 404, nullptr},
        {"another path", "GET", "/oauth/callback/?state=st4te&code=c", "127.0.0.1:18447", 404, nullptr},
        {"a query past 8 KiB", "GET", "/oauth/callback?state=st4te&code=" + std::string(8200, 'c'), "127.0.0.1:18447", 404,
         nullptr},
        {"another state", "GET", "/oauth/callback?state=other&code=c", "127.0.0.1:18447", 400, nullptr},
        {"the state twice", "GET", "/oauth/callback?state=st4te&state=st4te&code=c", "127.0.0.1:18447", 400, nullptr},
        {"a semicolon", "GET", "/oauth/callback?state=st4te&code=c;d", "127.0.0.1:18447", 400, nullptr},
        {"a bad escape", "GET", "/oauth/callback?state=st4te&code=%zz", "127.0.0.1:18447", 400, nullptr},
        {"two codes", "GET", "/oauth/callback?state=st4te&code=a&code=b", "127.0.0.1:18447", 400, nullptr},
        {"a code past 2048 bytes", "GET", "/oauth/callback?state=st4te&code=" + std::string(2049, 'c'), "127.0.0.1:18447", 400,
         nullptr},
        {"declined with a code", "GET", "/oauth/callback?state=st4te&error=x&code=c", "127.0.0.1:18447", 400, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto verdict = checkCallbackRequest({c.method, c.target, c.host}, authority, state);
        EXPECT_EQ(verdict.status, c.status);
        // A null code expects no result, while an empty one expects a result that was declined, so
        // the pointer is tested before it is read as text. A mismatch has to end the test here,
        // because the lines below dereference the optional.
        ASSERT_EQ(verdict.result.has_value(), c.code != nullptr);
        if (c.code != nullptr) {
            EXPECT_EQ(verdict.result->code.view(), c.code);
            EXPECT_EQ(verdict.result->denied, std::string_view(c.code).empty());
            EXPECT_EQ(verdict.text, "Return to the Brevanta CLI to see your sign-in result.");
        }
    }
}

}  // namespace
}  // namespace brevanta::cli
