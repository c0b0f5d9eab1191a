// The faults the sandbox shows on request: by the --fault switch for every API
// answer, or by a test key for that key's answers only.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "service_fixture.hpp"

namespace brevanta::sandbox {
namespace {

// Runs each fault case against an in-process service in two ways: first with the fault's own test
// key on a normal service, then with ordinary requests on a service built with the fault switched
// on. A case's check sees only the response, so the same expectations serve both routes and both
// targets. The plain tests after the table cover what the switch does to a refused credential and
// how the switch names are parsed.
struct faultCase {
    faultKind fault;
    std::string key;
    std::function<void(const serverResponse&)> check;
};

class SandboxFaults : public ::testing::TestWithParam<faultCase> {};

TEST_P(SandboxFaults, ShowOnTheirKeyAndOnEveryRequestWithTheSwitch) {
    const auto& c = GetParam();
    {
        serviceFixture f;
        // The faulty request goes first and the plain one follows on the same service, so a fault
        // that stayed behind in the service would spoil the plain answer.
        c.check(f.get("/v1/fixtures?sport=football&limit=2", c.key));
        // Other keys are untouched.
        const auto plain = f.get("/v1/fixtures?sport=football&limit=2");
        EXPECT_EQ(plain.status, 200);
        EXPECT_EQ(plain.headers.get("Content-Type"), "application/json");
        EXPECT_EQ(plain.ending, responseEnding::complete);
        EXPECT_EQ(plain.headerDelay.count(), 0);
    }
    // The switch is a setting read from the constructor's arguments, so this half needs a second
    // service; the first was built with faultKind::none.
    serviceFixture everywhere(workspaceState::active, c.fault);
    c.check(everywhere.get("/v1/fixtures?sport=football&limit=2"));
    // An empty key makes get() leave the key header out, so the fault must also show on a request
    // without credentials and on another path.
    c.check(everywhere.get("/catalogue/v1", ""));
    // Stops the test here when nothing was logged, because back() on an empty vector is undefined.
    ASSERT_FALSE(everywhere.logs.empty());
    EXPECT_NE(everywhere.logs.back().find("fault=" + std::string(faultName(c.fault))), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EachFault, SandboxFaults,
                         ::testing::Values(faultCase{faultKind::slow, "bvk_test_fault_slow",
                                                     [](const serverResponse& r) {
                                                         EXPECT_EQ(r.status, 200);
                                                         // The delay is a field of the response, so the case
                                                         // compares a number and times nothing.
                                                         EXPECT_EQ(r.headerDelay, std::chrono::milliseconds(3000));
                                                     }},
                                           faultCase{faultKind::oversized, "bvk_test_fault_oversized",
                                                     [](const serverResponse& r) {
                                                         EXPECT_EQ(r.status, 200);
                                                         // ASSERT returns from this lambda only. It protects
                                                         // the dereference below, but the test that called
                                                         // the check carries on.
                                                         ASSERT_TRUE(r.generatedBodySize.has_value());
                                                         // The limit is 8 * 1024 * 1024 = 8388608, and a body
                                                         // of exactly that size would fail.
                                                         EXPECT_GT(*r.generatedBodySize, 8U * 1024 * 1024);
                                                     }},
                                           faultCase{faultKind::wrongMediaType, "bvk_test_fault_media_type",
                                                     [](const serverResponse& r) {
                                                         EXPECT_EQ(r.status, 200);
                                                         EXPECT_EQ(r.headers.get("Content-Type"), "text/html; charset=utf-8");
                                                         // The body is still valid JSON, so the header alone
                                                         // makes this answer wrong.
                                                         EXPECT_TRUE(support::json::isValid(r.body));
                                                     }},
                                           faultCase{faultKind::invalidPage, "bvk_test_fault_invalid_page",
                                                     [](const serverResponse& r) {
                                                         EXPECT_EQ(r.status, 200);
                                                         EXPECT_EQ(r.headers.get("Content-Type"), "application/json");
                                                         // Compared as text, so member order and spacing
                                                         // count too. The answer parses and has the right
                                                         // media type, but data is null where a page has an
                                                         // array.
                                                         EXPECT_EQ(r.body, R"({"data":null,"missing":[],"meta":{}})");
                                                     }},
                                           faultCase{faultKind::droppedConnection, "bvk_test_fault_dropped",
                                                     [](const serverResponse& r) {
                                                         // Only the ending is checked, since the connection
                                                         // closes before any status or header would be read.
                                                         EXPECT_EQ(r.ending, responseEnding::closeBeforeResponse);
                                                     }},
                                           faultCase{faultKind::serverError, "bvk_test_fault_server_error",
                                                     [](const serverResponse& r) {
                                                         EXPECT_EQ(r.status, 500);
                                                         EXPECT_EQ(r.headers.get("Content-Type"), "application/problem+json");
                                                         EXPECT_EQ(text(parsed(r).root(), "code"), "internal_error");
                                                     }}),
                         [](const auto& param) {
                             std::string name(faultName(param.param.fault));
                             // GoogleTest does not accept hyphens in the name of a parameterised
                             // case, so a fault name such as a-b becomes a_b.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(SandboxFaultKeys, ARefusedCredentialShowsNoFault) {
    // The switch would close the connection on an ordinary request, so a complete 401 shows that
    // the refusal takes precedence over the fault.
    serviceFixture f(workspaceState::active, faultKind::droppedConnection);
    const auto r = f.get("/v1/account", "bvk_nobody");
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.ending, responseEnding::complete);
}

TEST(SandboxSwitches, NamesRoundTrip) {
    // The loop starts from the published list of names, so a name added there is tested without a
    // change here.
    for (const auto name : workspaceStateNames()) EXPECT_EQ(workspaceStateName(*parseWorkspaceState(name)), name);
    for (const auto name : faultNames()) EXPECT_EQ(faultName(*parseFault(name)), name);
    // An unknown word must give an empty optional and not fall back to some default state or
    // fault.
    EXPECT_FALSE(parseWorkspaceState("Active").has_value());
    EXPECT_FALSE(parseFault("slowly").has_value());
}

}  // namespace
}  // namespace brevanta::sandbox
