#include "platform/terminal_session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "harness/child_wait.hpp"
#include "harness/sized_terminal.hpp"

namespace brevanta::platform {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;

using testing::fullScreenEntered;
using testing::fullScreenLeft;
using testing::waitForChild;

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// The session runs on the terminal end of a 100×30 pseudo-terminal.
class Session : public testing::sizedTerminalTest {
protected:
    Session() : sizedTerminalTest(30, 100) {}

    termios modes() const {
        termios now{};
        ::tcgetattr(terminal, &now);
        return now;
    }

    // Reads the screen into `shown` until it holds `part`, for at most a few seconds.
    bool screenShows(std::string& shown, std::string_view part) const {
        for (int i = 0; i < 500 && shown.find(part) == std::string::npos; ++i) {
            pollfd p{person, POLLIN, 0};
            ::poll(&p, 1, 10);
            shown += screenBytes();
        }
        return shown.find(part) != std::string::npos;
    }

    std::unique_ptr<terminalSession> open() {
        auto session = openTerminalSession(terminal, terminal);
        EXPECT_TRUE(session.has_value()) << session.error().message();
        return session ? std::move(*session) : nullptr;
    }
};

TEST_F(Session, EntersFullScreenModesAndRestoresTheExactOriginal) {
    {
        auto session = open();
        ASSERT_TRUE(session);
        const termios raw = modes();
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
        EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0U);
        EXPECT_EQ(screenBytes(), fullScreenEntered);
    }
    EXPECT_TRUE(sameModes(modes(), original));
    EXPECT_EQ(screenBytes(), fullScreenLeft);
}

TEST_F(Session, RestoresWhenLeftByAnException) {
    try {
        auto session = open();
        ASSERT_TRUE(session);
        throw std::runtime_error("fails while the session is open");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(sameModes(modes(), original));
    EXPECT_THAT(screenBytes(), EndsWith(fullScreenLeft));
}

TEST_F(Session, SizeComesFromTheTerminal) {
    auto session = open();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->size(), (terminalSize{100, 30}));
    winsize smaller{};
    smaller.ws_row = 10;
    smaller.ws_col = 40;
    ASSERT_EQ(::ioctl(person, TIOCSWINSZ, &smaller), 0);
    EXPECT_EQ(session->size(), (terminalSize{40, 10}));
}

TEST_F(Session, InputArrivesAsSent) {
    auto session = open();
    ASSERT_TRUE(session);
    const std::string typed = "ab\x1b[A\x03\r";
    ASSERT_EQ(::write(person, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::string got;
    while (got.size() < typed.size()) {
        auto events = session->wait(2s);
        ASSERT_TRUE(events.has_value());
        ASSERT_FALSE(events->input.empty()) << "timed out";
        got += events->input;
    }
    EXPECT_EQ(got, typed);  // no echo, no translation of the carriage return
}

TEST_F(Session, WaitEndsAtTheTimeOutOrWhenWoken) {
    auto session = open();
    ASSERT_TRUE(session);
    auto quiet = session->wait(10ms);
    ASSERT_TRUE(quiet.has_value());
    EXPECT_TRUE(quiet->input.empty());
    EXPECT_FALSE(quiet->woken);

    std::jthread waker([&] {
        std::this_thread::sleep_for(20ms);
        session->wake();
    });
    auto woken = session->wait(std::nullopt);
    ASSERT_TRUE(woken.has_value());
    EXPECT_TRUE(woken->woken);
}

TEST_F(Session, SignalsAreReportedAndHandlersGiveBackAfterwards) {
    {
        auto session = open();
        ASSERT_TRUE(session);
        struct signalCase {
            int number;
            std::function<bool(const terminalEvents&)> seen;
        };
        const std::vector<signalCase> cases{
            {SIGWINCH, [](const terminalEvents& e) { return e.resized; }},
            {SIGTERM, [](const terminalEvents& e) { return e.stop == stopSignal::terminate; }},
            {SIGHUP, [](const terminalEvents& e) { return e.stop == stopSignal::hangUp; }},
        };
        for (const auto& c : cases) {
            ASSERT_EQ(::raise(c.number), 0);
            bool seen = false;
            for (int attempt = 0; attempt < 50 && !seen; ++attempt) {
                auto events = session->wait(100ms);
                ASSERT_TRUE(events.has_value());
                seen = c.seen(*events);
            }
            EXPECT_TRUE(seen) << "signal " << c.number;
        }
    }
    for (const int number : {SIGWINCH, SIGTERM, SIGHUP, SIGCONT, SIGTSTP}) {
        struct sigaction now {};
        ASSERT_EQ(::sigaction(number, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << "signal " << number;
    }
}

TEST_F(Session, ContinuingAfterAStopSetsTheModesAgain) {
    auto session = open();
    ASSERT_TRUE(session);
    // Whoever had the terminal while this process was stopped put its own modes back.
    ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &original), 0);
    screenBytes();
    ASSERT_EQ(::raise(SIGCONT), 0);
    auto events = session->wait(2s);
    ASSERT_TRUE(events.has_value());
    EXPECT_TRUE(events->resized);  // so that the screen is drawn again
    EXPECT_EQ(modes().c_lflag & (ICANON | ECHO), 0U);
    EXPECT_EQ(screenBytes(), fullScreenEntered);
}

TEST_F(Session, SuspendHandsOverTheTerminalAndResumeTakesItBack) {
    auto session = open();
    ASSERT_TRUE(session);
    screenBytes();
    ASSERT_TRUE(session->suspend());
    EXPECT_TRUE(sameModes(modes(), original));
    EXPECT_EQ(screenBytes(), fullScreenLeft);

    // While suspended the input belongs to someone else, even a whole line.
    ASSERT_EQ(::write(person, "x\n", 2), 2);
    auto events = session->wait(20ms);
    ASSERT_TRUE(events.has_value());
    EXPECT_TRUE(events->input.empty());

    ASSERT_TRUE(session->resume());
    EXPECT_EQ(modes().c_lflag & (ICANON | ECHO), 0U);
    // The original modes echoed the key while suspended.
    EXPECT_EQ(screenBytes(), "x\r\n" + std::string(fullScreenEntered));
    events = session->wait(2s);
    ASSERT_TRUE(events.has_value());
    EXPECT_EQ(events->input, "x\n");
}

// A program on the terminal in a process of its own, which can be stopped without
// stopping the tests: it reports every request to redraw as "<redraw>" on the screen,
// stops itself on Ctrl+Z, and ends on SIGTERM.
pid_t startFullScreenProgram(int terminal) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    // A group of its own whose parent is in the same session: not orphaned, so a stop
    // really stops it, as at a shell.
    ::setpgid(0, 0);
    auto session = openTerminalSession(terminal, terminal);
    if (!session) ::_exit(2);
    for (;;) {
        auto events = (*session)->wait(std::nullopt);
        if (!events) ::_exit(3);
        if (events->resized) static_cast<void>((*session)->write("<redraw>"));
        if (events->input.find('\x1a') != std::string::npos && !(*session)->stopProcess()) ::_exit(4);
        if (events->stop) break;
    }
    session->reset();
    ::_exit(0);
}

TEST_F(Session, AStoppedProgramGivesTheShellItsScreenAndTakesItBackWhenContinued) {
    struct stopCase {
        const char* name;
        std::function<void(pid_t)> stop;
    };
    const std::vector<stopCase> cases{
        {"SIGTSTP from outside", [](pid_t child) { ASSERT_EQ(::kill(child, SIGTSTP), 0); }},
        {"Ctrl+Z typed", [this](pid_t) { ASSERT_EQ(::write(person, "\x1a", 1), 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t child = startFullScreenProgram(terminal);
        ASSERT_GT(child, 0);
        std::string shown;
        ASSERT_TRUE(screenShows(shown, fullScreenEntered));
        EXPECT_FALSE(sameModes(modes(), original));

        c.stop(child);
        int status = 0;
        ASSERT_TRUE(waitForChild(child, status, WUNTRACED)) << "the program did not stop";
        ASSERT_TRUE(WIFSTOPPED(status));
        EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
        // Stopped: the shell's screen with the cursor showing, and the shell's modes.
        shown += screenBytes();
        EXPECT_THAT(shown, EndsWith(fullScreenLeft));
        EXPECT_TRUE(sameModes(modes(), original));

        shown.clear();
        ASSERT_EQ(::kill(child, SIGCONT), 0);
        ASSERT_TRUE(screenShows(shown, std::string(fullScreenEntered)));
        ASSERT_TRUE(screenShows(shown, "<redraw>"));
        EXPECT_THAT(shown, ::testing::StartsWith(fullScreenEntered));
        EXPECT_EQ(modes().c_lflag & (ICANON | ECHO), 0U);

        ASSERT_EQ(::kill(child, SIGTERM), 0);
        ASSERT_TRUE(waitForChild(child, status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_TRUE(sameModes(modes(), original));
        screenBytes();
    }
}

TEST_F(Session, WithoutJobControlNothingStops) {
    // A shell without job control starts its programs with SIGTSTP ignored.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGTSTP, &ignore, &before), 0);
    {
        auto session = open();
        ASSERT_TRUE(session);
        screenBytes();
        ASSERT_TRUE(session->stopProcess());
        EXPECT_EQ(screenBytes(), "");  // the full screen stayed
        EXPECT_EQ(modes().c_lflag & (ICANON | ECHO), 0U);
    }
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGTSTP, &before, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

TEST_F(Session, OnlyOneAtATime) {
    auto first = open();
    ASSERT_TRUE(first);
    auto second = openTerminalSession(terminal, terminal);
    ASSERT_FALSE(second.has_value());
    EXPECT_THAT(second.error().message(), HasSubstr("another one is open"));
}

TEST(SessionOpen, RefusesInputThatIsNotATerminal) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto session = openTerminalSession(fds[0], fds[1]);
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error().message(), "the input is not a terminal");
}

TEST(StopRequested, NamesTheSignal) {
    EXPECT_EQ(stopRequestedError(stopSignal::terminate).message(), "terminated");
    EXPECT_EQ(stopRequestedError(stopSignal::hangUp).message(), "the terminal hung up");
    const auto wrapped = support::wrap(stopRequestedError(stopSignal::hangUp), "console");
    ASSERT_NE(wrapped.find<stopRequested>(), nullptr);
    EXPECT_EQ(wrapped.find<stopRequested>()->which(), stopSignal::hangUp);
}

}  // namespace
}  // namespace brevanta::platform
