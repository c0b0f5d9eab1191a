#include "platform/core_dumps.hpp"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <optional>
#include <thread>

namespace brevanta::platform {
namespace {

int dumpable() { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0); }

TEST(NoCoreDumps, GuardsNestAcrossThreadsAndTheLastOneGivesDumpsBack) {
    ASSERT_EQ(dumpable(), 1);
    std::optional<noCoreDumps> outer;
    outer.emplace();
    EXPECT_EQ(dumpable(), 0);
    std::thread([] {
        const noCoreDumps inner;
        EXPECT_EQ(dumpable(), 0);
    }).join();
    // The inner guard ended first; the outer one still holds.
    EXPECT_EQ(dumpable(), 0);
    outer.reset();
    EXPECT_EQ(dumpable(), 1);
}

TEST(NoCoreDumps, AProcessThatWasNotDumpableStaysSo) {
    ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0), 0);
    { const noCoreDumps guard; }
    EXPECT_EQ(dumpable(), 0);
    ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
}

}  // namespace
}  // namespace brevanta::platform
