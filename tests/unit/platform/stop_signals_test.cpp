#include "platform/stop_signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

namespace brevanta::platform {
namespace {

using namespace std::chrono_literals;

class StopSignals : public ::testing::TestWithParam<int> {};

TEST_P(StopSignals, ArriveAtTheWaitingThreadEvenWhenSentToTheProcess) {
    auto signals = stopSignals::block();
    ASSERT_TRUE(signals.has_value()) << signals.error().message();
    // A thread started afterwards holds them back too, so the process-wide signal
    // can only end up in wait().
    std::thread sender([] { ::kill(::getpid(), GetParam()); });
    sender.join();
    const auto got = signals->wait(5s);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, GetParam() == SIGINT ? "SIGINT" : "SIGTERM");
}

INSTANTIATE_TEST_SUITE_P(BothSignals, StopSignals, ::testing::Values(SIGINT, SIGTERM));

TEST(StopSignalsWait, TimesOutWithoutASignalAndRestoresTheMask) {
    {
        auto signals = stopSignals::block();
        ASSERT_TRUE(signals.has_value());
        EXPECT_FALSE(signals->wait(30ms).has_value());
        sigset_t now{};
        ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &now), 0);
        EXPECT_EQ(sigismember(&now, SIGTERM), 1);
    }
    sigset_t after{};
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &after), 0);
    EXPECT_EQ(sigismember(&after, SIGTERM), 0);
    EXPECT_EQ(sigismember(&after, SIGINT), 0);
}

}  // namespace
}  // namespace brevanta::platform
