#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

#include "harness/child_wait.hpp"
#include "harness/pseudo_terminal.hpp"
#include "platform/terminal.hpp"

namespace brevanta::platform {
namespace {

using namespace std::chrono_literals;
using testing::pseudoTerminal;
using testing::waitForChild;

std::future<support::result<std::string>> hiddenRead(const pseudoTerminal& pty,
                                                     support::contextRef ctx = support::backgroundContext()) {
    return std::async(std::launch::async, [fd = pty.follower(), ctx] { return readHiddenLine(fd, ctx); });
}

TEST(HiddenLine, TypedLineIsNotEchoedAndEchoComesBack) {
    const pseudoTerminal pty;
    ASSERT_TRUE(pty.echoing());
    auto line = hiddenRead(pty);
    ASSERT_TRUE(pty.waitForHiddenInput());
    pty.type("s3cr3t-key\n");
    const auto read = line.get();
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_EQ(*read, "s3cr3t-key");
    EXPECT_EQ(pty.screen(), "");  // neither the key nor the line break
    EXPECT_TRUE(pty.echoing());
}

TEST(HiddenLine, KeepsBlanksAndOnlyTakesOneLine) {
    const pseudoTerminal pty;
    auto first = hiddenRead(pty);
    ASSERT_TRUE(pty.waitForHiddenInput());
    pty.type("  spaced key \nnext\n");
    EXPECT_EQ(first.get().value_or("failed"), "  spaced key ");
    // The second line is still there for the next reader.
    EXPECT_EQ(hiddenRead(pty).get().value_or("failed"), "next");
}

TEST(HiddenLine, LongLineComesBackWhole) {
    const pseudoTerminal pty;
    auto line = hiddenRead(pty);
    ASSERT_TRUE(pty.waitForHiddenInput());
    const std::string typed(600, 'k');
    pty.type(typed + "\n");
    EXPECT_EQ(line.get().value_or("failed"), typed);
}

TEST(HiddenLine, EndOfInputWithNothingReadFails) {
    const pseudoTerminal pty;
    auto line = hiddenRead(pty);
    ASSERT_TRUE(pty.waitForHiddenInput());
    pty.type("\x04");  // Ctrl+D on an empty line
    const auto read = line.get();
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message(), "end of input");
    EXPECT_TRUE(pty.echoing());
}

TEST(HiddenLine, CancellationEndsTheReadAndRestoresEcho) {
    const pseudoTerminal pty;
    const support::cancelScope scope = support::withCancel(support::backgroundContext());
    auto line = hiddenRead(pty, scope.ctx());
    ASSERT_TRUE(pty.waitForHiddenInput());
    scope.cancel();
    ASSERT_EQ(line.wait_for(5s), std::future_status::ready);
    const auto read = line.get();
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().contains(support::canceled()));
    EXPECT_TRUE(pty.echoing());
}

TEST(HiddenLine, TerminatingSignalsGiveEchoBackBeforeTheProgramEnds) {
    for (const int sig : {SIGTERM, SIGHUP}) {
        const pseudoTerminal pty;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            (void)readHiddenLine(pty.follower(), support::backgroundContext());
            ::_exit(0);
        }
        ASSERT_TRUE(pty.waitForHiddenInput());
        ASSERT_EQ(::kill(child, sig), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        EXPECT_TRUE(pty.echoing()) << "echo stayed off after signal " << sig;
    }
}

TEST(HiddenLine, AStoppedPromptShowsTypingAndHidesItAgainWhenItContinues) {
    const pseudoTerminal pty;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A group of its own whose parent is in the same session: not orphaned, so a
        // stop signal really stops it, as at a shell.
        ::setpgid(0, 0);
        const auto read = readHiddenLine(pty.follower(), support::backgroundContext());
        ::_exit(read && *read == "after" ? 0 : 1);
    }
    ASSERT_TRUE(pty.waitForHiddenInput());
    ASSERT_EQ(::kill(child, SIGTSTP), 0);
    int status = 0;
    ASSERT_TRUE(waitForChild(child, status, WUNTRACED)) << "the prompt did not stop";
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_TRUE(pty.echoing()) << "echo stayed off while stopped";
    ASSERT_EQ(::kill(child, SIGCONT), 0);
    ASSERT_TRUE(pty.waitForHiddenInput());
    pty.type("after\n");
    ASSERT_TRUE(waitForChild(child, status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(pty.screen(), "");
}

TEST(HiddenLine, AlreadyCancelledContextReadsNothing) {
    const pseudoTerminal pty;
    const support::cancelScope scope = support::withCancel(support::backgroundContext());
    scope.cancel();
    pty.type("typed ahead\n");
    const auto read = readHiddenLine(pty.follower(), scope.ctx());
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().contains(support::canceled()));
    EXPECT_TRUE(pty.echoing());
}

TEST(HiddenLine, PipeIsNotAConsole) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "key\n", 4), 4);
    const auto read = readHiddenLine(fds[0], support::backgroundContext());
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_FALSE(read.has_value());
    EXPECT_FALSE(isConsole(fds[0]));
}

}  // namespace
}  // namespace brevanta::platform
