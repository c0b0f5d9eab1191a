#include "platform/core_dumps.hpp"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <optional>
#include <thread>

#include "harness/process_dumpable.hpp"

namespace brevanta::platform {
namespace {

using testing::dumpable;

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
