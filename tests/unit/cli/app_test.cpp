// The values a new app starts from: the unit tests are linked with the default
// build's settings.
#include <gtest/gtest.h>

#include "harness/test_app.hpp"

namespace brevanta::cli {
namespace {

TEST(NewApp, CarriesTheBuildSettings) {
    const testing::testApp t;
    EXPECT_EQ(t.a.origin, "https://api.brevanta.io");
    EXPECT_EQ(t.a.defaultOrigin, t.a.origin);
    EXPECT_EQ(t.a.issuerOrigin, "https://auth.brevanta.io");
    EXPECT_EQ(t.a.webOrigin, "https://brevanta.io");
    EXPECT_EQ(t.a.caFile, "");
    EXPECT_NE(t.a.http, nullptr);
    // An in-memory stream is no console.
    EXPECT_FALSE(t.a.terminal);
    EXPECT_EQ(t.a.width, 100);
}

}  // namespace
}  // namespace brevanta::cli
