#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "harness/child_wait.hpp"
#include "harness/process_dumpable.hpp"
#include "harness/pseudo_terminal.hpp"
#include "platform/core_dumps.hpp"
#include "platform/terminal.hpp"

namespace brevanta::platform {
namespace {

using namespace std::chrono_literals;
using testing::pseudoTerminal;
using testing::waitForChild;

std::future<support::result<support::secret>> hiddenRead(const pseudoTerminal& pty,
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

TEST(HiddenLine, ALineOverTheLimitComesBackOneByteLongerAndTheNextOneWhole) {
    const pseudoTerminal pty;
    // Byte by byte, as the terminal's own line editing would cut a line this long.
    termios modes{};
    ASSERT_EQ(::tcgetattr(pty.follower(), &modes), 0);
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    ASSERT_EQ(::tcsetattr(pty.follower(), TCSANOW, &modes), 0);
    auto line = hiddenRead(pty);
    ASSERT_TRUE(pty.waitForHiddenInput());
    pty.type(std::string(hiddenLineLimit + 100, 'k') + "\n");
    EXPECT_EQ(line.get().value_or("failed"), std::string(hiddenLineLimit + 1, 'k'));
    auto next = hiddenRead(pty);
    ASSERT_TRUE(pty.waitForHiddenInput());
    pty.type("next\n");
    EXPECT_EQ(next.get().value_or("failed"), "next");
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
    for (const int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        const pseudoTerminal pty;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Ctrl+\ would leave a core file behind if dumping were allowed.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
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

using testing::dumpable;

TEST(HiddenLine, TheProcessCannotBeDumpedWhileALineIsTyped) {
    ASSERT_EQ(dumpable(), 1);
    const pseudoTerminal pty;
    auto line = hiddenRead(pty);
    ASSERT_TRUE(pty.waitForHiddenInput());
    EXPECT_EQ(dumpable(), 0);
    pty.type("bvk_typed_key\n");
    EXPECT_EQ(line.get().value_or("failed"), "bvk_typed_key");
    EXPECT_EQ(dumpable(), 1);

    // A caller that goes on holding the line keeps its own guard.
    const noCoreDumps caller;
    auto held = hiddenRead(pty);
    ASSERT_TRUE(pty.waitForHiddenInput());
    pty.type("bvk_held_key\n");
    EXPECT_EQ(held.get().value_or("failed"), "bvk_held_key");
    EXPECT_EQ(dumpable(), 0);
}

// Bytes waiting at either end of any of the pairs.
bool anyArrived(const std::vector<std::array<int, 2>>& pairs) {
    for (const auto& pair : pairs) {
        for (const int fd : pair) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0) return true;
        }
    }
    return false;
}

TEST(HiddenLine, AnEndThatRacesTheLineWritesIntoNoDescriptorOfSomeoneElse) {
    // The prompt must be watching the context before it ends; when it was not yet, the
    // read ends as cancelled and the race is set up again.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const pseudoTerminal pty;
        const support::cancelScope scope = support::withCancel(support::backgroundContext());
        std::promise<void> ending;
        std::promise<void> release;
        // Registered before the prompt's own callback, so it runs first when the context
        // ends: it holds that callback back until the read is over.
        const auto holdBack = scope.ctx()->onDone([&ending, released = release.get_future().share()] {
            ending.set_value();
            released.wait_for(5s);
        });
        auto line = hiddenRead(pty, scope.ctx());
        ASSERT_TRUE(pty.waitForHiddenInput());
        std::this_thread::sleep_for(10ms);
        std::jthread canceller([&scope] { scope.cancel(); });
        ending.get_future().wait();
        pty.type("bvk_typed_key\n");
        const auto read = line.get();
        if (!read) {
            release.set_value();
            continue;
        }
        EXPECT_EQ(*read, "bvk_typed_key");
        // The descriptors the prompt closed are handed out again, lowest first.
        std::vector<std::array<int, 2>> others(4);
        for (auto& pair : others) ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.data()), 0);
        release.set_value();
        canceller.join();
        EXPECT_FALSE(anyArrived(others)) << "the prompt's wake-up went into a descriptor it no longer owned";
        for (const auto& pair : others) {
            ::close(pair[0]);
            ::close(pair[1]);
        }
        return;
    }
    FAIL() << "the prompt never watched the context before it ended";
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
