#include "support/context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace brevanta::support {
namespace {

using namespace std::chrono_literals;

TEST(Context, BackgroundNeverEnds) {
    const auto ctx = backgroundContext();
    EXPECT_FALSE(ctx->done());
    EXPECT_FALSE(ctx->err().has_value());
    EXPECT_FALSE(ctx->waitFor(5ms));
}

TEST(Context, CancelEndsTheContextWithCanceled) {
    const cancelScope scope = withCancel(backgroundContext());
    scope.cancel();
    ASSERT_TRUE(scope.ctx()->err().has_value());
    EXPECT_EQ(*scope.ctx()->err(), canceled());
    EXPECT_EQ(scope.ctx()->err()->message(), "context canceled");
}

TEST(Context, CancellingAParentCancelsEveryDescendant) {
    const cancelScope parent = withCancel(backgroundContext());
    const cancelScope child = withCancel(parent.ctx());
    const cancelScope grandchild = withTimeout(child.ctx(), 1h);
    parent.cancel();
    EXPECT_EQ(*grandchild.ctx()->err(), canceled());
    EXPECT_TRUE(child.ctx()->done());
}

TEST(Context, CancellingAChildLeavesTheParentRunning) {
    const cancelScope parent = withCancel(backgroundContext());
    const cancelScope child = withCancel(parent.ctx());
    child.cancel();
    EXPECT_FALSE(parent.ctx()->done());
}

TEST(Context, DeadlineEndsWithDeadlineExceededNotCanceled) {
    const cancelScope scope = withTimeout(backgroundContext(), 20ms);
    EXPECT_TRUE(scope.ctx()->waitFor(5s));
    EXPECT_EQ(*scope.ctx()->err(), deadlineExceeded());
    EXPECT_FALSE(scope.ctx()->err()->contains(canceled()));
}

TEST(Context, ParentDeadlineReachesChildrenAsDeadlineExceeded) {
    const cancelScope parent = withTimeout(backgroundContext(), 20ms);
    const cancelScope child = withCancel(parent.ctx());
    EXPECT_TRUE(child.ctx()->waitFor(5s));
    EXPECT_EQ(*child.ctx()->err(), deadlineExceeded());
    ASSERT_TRUE(child.ctx()->deadline().has_value());
}

TEST(Context, ChildDeadlineNeverOutlastsTheParentDeadline) {
    const cancelScope parent = withTimeout(backgroundContext(), 1s);
    const cancelScope child = withTimeout(parent.ctx(), 1h);
    EXPECT_EQ(child.ctx()->deadline(), parent.ctx()->deadline());
}

TEST(Context, DerivingFromAnEndedContextEndsAtOnce) {
    const cancelScope parent = withCancel(backgroundContext());
    parent.cancel();
    const cancelScope child = withTimeout(parent.ctx(), 1h);
    EXPECT_TRUE(child.ctx()->done());
}

TEST(Context, CallbacksRunOnceOnCancelAndNotAfterRelease) {
    const cancelScope scope = withCancel(backgroundContext());
    std::atomic<int> calls{0};
    std::atomic<int> released{0};
    const auto kept = scope.ctx()->onDone([&] { ++calls; });
    auto dropped = scope.ctx()->onDone([&] { ++released; });
    dropped.release();
    scope.cancel();
    scope.cancel();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(released.load(), 0);
}

TEST(Context, CallbackOnAnEndedContextRunsAtOnce) {
    const cancelScope scope = withCancel(backgroundContext());
    scope.cancel();
    bool ran = false;
    const auto registration = scope.ctx()->onDone([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(Context, WaitWakesWhenAnotherThreadCancels) {
    const cancelScope scope = withCancel(backgroundContext());
    std::jthread canceller([cancel = scope.canceller()] {
        std::this_thread::sleep_for(10ms);
        cancel();
    });
    EXPECT_TRUE(scope.ctx()->waitFor(5s));
}

TEST(Context, ScopeCancelsWhenItEnds) {
    contextRef kept;
    {
        const cancelScope scope = withCancel(backgroundContext());
        kept = scope.ctx();
    }
    EXPECT_TRUE(kept->done());
}

TEST(Context, CancellerOutlivesItsContext) {
    std::function<void()> cancel;
    std::weak_ptr<context> watched;
    {
        const cancelScope scope = withCancel(backgroundContext());
        cancel = scope.canceller();
        watched = scope.ctx();
    }
    EXPECT_TRUE(watched.expired());
    cancel();  // the context is gone: a no-op, not a use after free
}

}  // namespace
}  // namespace brevanta::support
