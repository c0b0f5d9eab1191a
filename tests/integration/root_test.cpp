#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "service_fixture.hpp"

namespace brevanta::cli {
namespace {

using ::testing::HasSubstr;
using testing::serviceTest;
using ::testing::StartsWith;

class BareCommand : public serviceTest {};

TEST_F(BareCommand, ScriptsGetTheHelpOnlyForAUsableWorkspace) {
    for (const std::string format : {"json", "tsv"}) {
        const auto refused = t.run({"-o", format});
        EXPECT_EQ(refused.code, 3) << format;
        EXPECT_EQ(refused.out, "") << format;
        EXPECT_EQ(refused.err, "sign in with brevanta auth browser, or connect an API key with brevanta auth login\n");
    }
    EXPECT_EQ(server.requestCount(), 0U);

    saveKey("brv_saved_key");
    answerIdentity();
    for (const std::string format : {"json", "tsv"}) {
        const auto r = t.run({"-o", format});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_THAT(r.out, StartsWith("Read Brevanta fixtures, odds, and workspace data\n"));
        EXPECT_THAT(r.out, HasSubstr("catalogue"));
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(paths(), (std::vector<std::string>{"/v1/account", "/v1/account"}));
}

TEST_F(BareCommand, RejectedWorkspaceEndsTheCommandLine) {
    saveKey("brv_saved_key");
    server.answer("/v1/account", testing::problemAnswer(401, "invalid_key", "Revoked"));
    auto r = t.run({"-o", "json"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, R"({"status":401,"code":"invalid_key","detail":"Revoked"})"
                     "\n");

    answerIdentity(R"({"id":"ws-1","mode":"live"})");
    r = t.run({});  // not a console: json
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "this workspace is not active. Sign in to an active workspace\n");
}

TEST_F(BareCommand, HelpFlagNeedsNoWorkspace) {
    const auto r = t.run({"-o", "json", "--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.out, StartsWith("Read Brevanta fixtures, odds, and workspace data\n"));
    EXPECT_EQ(server.requestCount(), 0U);
}

}  // namespace
}  // namespace brevanta::cli
