#include "platform/interrupt.hpp"

#include <gtest/gtest.h>
#include <signal.h>

namespace brevanta::platform {
namespace {

using namespace std::chrono_literals;

TEST(Interrupt, FirstInterruptCancelsAndLaterOnesAreAbsorbed) {
    auto registration = interruptRegistration::install();
    ASSERT_TRUE(registration.has_value()) << registration.error().message();
    EXPECT_FALSE(registration->ctx()->done());
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_TRUE(registration->ctx()->waitFor(5s));
    EXPECT_EQ(*registration->ctx()->err(), support::canceled());
    // A second interrupt must not end the process while registered.
    ASSERT_EQ(::raise(SIGINT), 0);
    std::this_thread::sleep_for(20ms);
    registration->release();
    struct sigaction current {};
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

TEST(Interrupt, OnlyOneRegistrationAtATime) {
    auto first = interruptRegistration::install();
    ASSERT_TRUE(first.has_value());
    auto second = interruptRegistration::install();
    EXPECT_FALSE(second.has_value());
    first->release();
}

}  // namespace
}  // namespace brevanta::platform
