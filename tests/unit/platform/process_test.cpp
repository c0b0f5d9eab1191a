#include "platform/process.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/interrupt.hpp"

namespace brevanta::platform {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;

childSpec shell(std::string script, std::vector<std::string> more = {}) {
    childSpec child{"sh", {"-c", std::move(script)}};
    child.args.insert(child.args.end(), more.begin(), more.end());
    return child;
}

TEST(ExecutablePath, IsThisTestProgram) {
    const auto path = executablePath();
    ASSERT_TRUE(path.has_value()) << path.error().message();
    EXPECT_TRUE(std::filesystem::path(*path).is_absolute());
    EXPECT_THAT(*path, EndsWith("/unit_platform"));
    EXPECT_TRUE(std::filesystem::exists(*path));
}

struct exitCase {
    childSpec child;
    int code;
};

class ForegroundExit : public ::testing::TestWithParam<exitCase> {};

TEST_P(ForegroundExit, ReturnsTheExitCode) {
    const auto outcome = runForeground(GetParam().child, support::backgroundContext());
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    EXPECT_EQ(*outcome, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ForegroundExit,
    ::testing::Values(exitCase{shell("exit 0"), 0}, exitCase{shell("exit 7"), 7}, exitCase{shell("exit 255"), 255},
                      exitCase{childSpec{"/bin/sh", {"-c", "exit 4"}}, 4},
                      // Arguments reach the program as they are: no shell reads them.
                      exitCase{shell("test \"$1\" = 'a b;$(false) *' && test $# = 1", {"sh", "a b;$(false) *"}), 0}));

TEST(Foreground, ChildKilledBySignalIsAnError) {
    const auto outcome = runForeground(shell("kill -TERM $$"), support::backgroundContext());
    ASSERT_FALSE(outcome.has_value());
    const auto* killed = outcome.error().find<childKilled>();
    ASSERT_NE(killed, nullptr);
    EXPECT_EQ(killed->signal(), SIGTERM);
    EXPECT_EQ(outcome.error().message(), "sh was killed by SIGTERM");
}

TEST(Foreground, MissingProgramIsAnError) {
    const auto outcome = runForeground(childSpec{"brevanta-no-such-program", {}}, support::backgroundContext());
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message(), "could not start brevanta-no-such-program: No such file or directory");
}

TEST(Foreground, CancelStopsTheChild) {
    auto scope = support::withCancel(support::backgroundContext());
    std::jthread canceller([cancel = scope.canceller()] {
        std::this_thread::sleep_for(50ms);
        cancel();
    });
    const auto outcome = runForeground(shell("exec sleep 30"), scope.ctx());
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().contains(support::canceled()));
    EXPECT_EQ(outcome.error().message(), "sh was stopped: context canceled");
}

TEST(Foreground, ChildIgnoringTheStopRequestIsKilledAfterTheGrace) {
    auto scope = support::withTimeout(support::backgroundContext(), 50ms);
    auto stubborn = shell("trap '' TERM; exec sleep 30");
    stubborn.grace = 100ms;
    const auto outcome = runForeground(stubborn, scope.ctx());
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().contains(support::deadlineExceeded()));
}

TEST(Foreground, CancelledContextStartsNothing) {
    auto scope = support::withCancel(support::backgroundContext());
    scope.cancel();
    const auto outcome = runForeground(shell("exit 0"), scope.ctx());
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().contains(support::canceled()));
    EXPECT_EQ(outcome.error().message(), "sh was not started: context canceled");
}

TEST(Foreground, InterruptReachesTheChildButNotThisProcess) {
    // The registration stands for the program's own interrupt handling: it must not see
    // an interrupt meant for the child, and must be back afterwards.
    auto registration = interruptRegistration::install();
    ASSERT_TRUE(registration.has_value()) << registration.error().message();
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &before), 0);

    // The child interrupts both itself and this process, as a typed Ctrl+C would.
    const auto outcome = runForeground(shell("kill -INT $PPID; kill -INT $$; sleep 5"), support::backgroundContext());
    ASSERT_FALSE(outcome.has_value());
    const auto* killed = outcome.error().find<childKilled>();
    ASSERT_NE(killed, nullptr) << outcome.error().message();
    EXPECT_EQ(killed->signal(), SIGINT);

    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(registration->ctx()->done());
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    registration->release();
}

TEST(Foreground, ChildInheritsNoDescriptorBeyondTheStandardStreams) {
    // Descriptors without close-on-exec, as a library's socket or a keyring's bus
    // connection may be, at a low and a high number.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    ASSERT_EQ(::dup2(stray, 100), 100);
    ASSERT_EQ(::fcntl(stray, F_SETFD, 0), 0);
    const auto outcome = runForeground(
        shell("[ -e /proc/$$/fd/2 ] && [ ! -e /proc/$$/fd/$1 ] && [ ! -e /proc/$$/fd/100 ]", {"sh", std::to_string(stray)}),
        support::backgroundContext());
    ::close(100);
    ::close(stray);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    EXPECT_EQ(*outcome, 0) << "the child inherited descriptor " << stray << " or 100";
}

TEST(Foreground, ChildInheritsTheStandardStreams) {
    // The child writes to this process's standard output; a pipe put there shows it.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int savedOut = ::dup(STDOUT_FILENO);
    ASSERT_GE(savedOut, 0);
    ASSERT_GE(::dup2(fds[1], STDOUT_FILENO), 0);
    ::close(fds[1]);
    const auto outcome = runForeground(shell("printf inherited"), support::backgroundContext());
    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedOut);
    std::string got(64, '\0');
    const auto n = ::read(fds[0], got.data(), got.size());
    ::close(fds[0]);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_GT(n, 0);
    got.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(got, "inherited");
}

}  // namespace
}  // namespace brevanta::platform
