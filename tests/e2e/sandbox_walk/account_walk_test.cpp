// The sandbox's account answers and its catalogue, checked with the program's account
// records, views and catalogue rules: what the account and catalogue commands accept.
#include <gtest/gtest.h>

#include "cli/api/api.hpp"
#include "cli/commands/account.hpp"
#include "cli/commands/catalogue.hpp"
#include "e2e/sandbox_walk/sandbox_app.hpp"

namespace brevanta::cli {
namespace {

// Fetches account and catalogue answers from a running sandbox and passes their raw text to the
// functions behind the commands: accountView, parseRecord and renderCatalogue. SetUp takes over
// the sandbox's app or skips the test when there is none. read() sends a GET with the given key
// and throws on failure, which GoogleTest reports as a failed test; the catalogue is requested
// with an empty credential instead.
class AccountWalk : public ::testing::Test {
protected:
    void SetUp() override {
        auto sandbox = sandboxApp();
        if (!sandbox) GTEST_SKIP() << "run through ctest, which starts the sandbox";
        a = std::move(*sandbox);
    }

    std::string read(endpoint path, std::string_view key) {
        requestCredential credential;
        credential.key = std::string(key);
        auto r = get(a, support::backgroundContext(), path, {}, credential);
        if (!r) throw std::runtime_error(std::string(path) + ": " + r.error().message());
        return std::string(r->text());
    }

    app a;
};

TEST_F(AccountWalk, EveryWorkspaceKindPassesTheAccountViews) {
    // Three keys by four paths, so twelve views, each of which must parse and show at least one
    // row.
    for (const std::string_view key : {"bvk_test_active", "bvk_test_local_operator", "bvk_test_exhausted"}) {
        for (const endpoint path : {accountPath, entitlementsPath, usagePath, coveragePath}) {
            const auto v = accountView(path, read(path, key));
            ASSERT_TRUE(v.has_value()) << key << " " << path << ": " << v.error().message();
            EXPECT_FALSE(v->rows.empty()) << key << " " << path;
        }
        const auto access = parseRecord<planDataAccess>(read("/v1/account/data-access", key));
        ASSERT_TRUE(access.has_value()) << key;
        EXPECT_TRUE(access->Record.Pairs.has_value()) << key;
        // Fatal, unlike the check of Pairs, because the next line dereferences Purchased.
        ASSERT_TRUE(access->Record.Purchased.has_value()) << key;
        EXPECT_TRUE(access->Record.Purchased->Books.has_value()) << key;
    }
}

TEST_F(AccountWalk, TheCatalogueShowsBothKinds) {
    auto response = get(a, support::backgroundContext(), cataloguePath, {}, requestCredential{});
    ASSERT_TRUE(response.has_value()) << response.error().message();
    for (const std::string_view kind : {"sports", "bookmakers"}) {
        const auto rendered = renderCatalogue(response->text(), kind);
        ASSERT_TRUE(rendered.has_value()) << kind << ": " << rendered.error().message();
        EXPECT_FALSE(rendered->shown.rows.empty()) << kind;
        // The table and the structured output come from one rendering, so an entry missing from
        // either shows up as a difference in size.
        EXPECT_EQ(rendered->output.Data.size(), rendered->shown.rows.size()) << kind;
    }
}

}  // namespace
}  // namespace brevanta::cli
