// The loop on a real pseudo-terminal: every way out leaves the terminal as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "harness/sized_terminal.hpp"
#include "tui/program.hpp"

namespace brevanta::tui {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// Hands the loop a file descriptor and fails on write(), so a loop that drew through the stream
// would end with an error instead of passing unnoticed.
class terminalOutput final : public support::outputStream {
public:
    explicit terminalOutput(int fd) : fd_(fd) {}
    support::status write(std::string_view) override { return support::failure("the loop writes through the handle"); }
    std::optional<support::nativeHandle> handle() const override { return fd_; }

private:
    // Borrowed from the fixture; nothing here closes it.
    int fd_;
};

class keysModel final : public model {
public:
    bool throwOnSize = false;
    std::vector<std::string> keys;

    command Init() override { return {}; }
    command Update(const message& msg) override {
        if (msg.is<windowSize>() && throwOnSize) throw std::runtime_error("model failed");
        if (const auto* key = msg.as<keyPress>()) {
            // Recorded before the test for "q", so the quitting key is in the list too.
            keys.push_back(key->name);
            if (key->name == "q") return quit();
        }
        return {};
    }
    std::string View() const override { return "\x1b[1mkeys\x1b[0m " + std::to_string(keys.size()); }
};

class ProgramOnTerminal : public testing::sizedTerminalTest {
protected:
    ProgramOnTerminal() : sizedTerminalTest(5, 20) {}

    // The same descriptor serves as input and, wrapped in terminalOutput, as output.
    support::status runOn(model& m, const support::contextRef& ctx) {
        return run(m, settings{ctx, terminal, std::make_shared<terminalOutput>(terminal)});
    }

    // Compares the terminal's modes with those in original, then checks the output: full screen
    // must have been entered, and leaving it must be the last thing written, so nothing is drawn
    // afterwards.
    void expectRestored() {
        termios now{};
        ASSERT_EQ(::tcgetattr(terminal, &now), 0);
        EXPECT_EQ(now.c_lflag, original.c_lflag);
        EXPECT_EQ(now.c_iflag, original.c_iflag);
        EXPECT_EQ(now.c_oflag, original.c_oflag);
        EXPECT_EQ(now.c_cflag, original.c_cflag);
        EXPECT_TRUE(std::equal(std::begin(now.c_cc), std::end(now.c_cc), std::begin(original.c_cc)));
        const auto bytes = screenBytes();
        EXPECT_THAT(bytes, HasSubstr(std::string(testing::fullScreenEntered)));
        EXPECT_THAT(bytes, EndsWith(std::string(testing::fullScreenLeft)));
    }

    // Bounds each run, so that a loop that fails to end returns an error after 20 seconds.
    support::cancelScope guard = support::withTimeout(support::backgroundContext(), 20s);
};

TEST_F(ProgramOnTerminal, KeysReachTheModelAndQuitRestores) {
    const std::string typed = "a\x1b[Bq";
    // Typed before the loop starts; the bytes wait in the pseudo-terminal until they are read.
    ASSERT_EQ(::write(person, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    keysModel m;
    ASSERT_TRUE(runOn(m, guard.ctx()));
    EXPECT_EQ(m.keys, (std::vector<std::string>{"a", "down", "q"}));
    expectRestored();
}

TEST_F(ProgramOnTerminal, ModelExceptionRestores) {
    keysModel m;
    m.throwOnSize = true;
    const auto ended = runOn(m, guard.ctx());
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().message(), "the terminal program failed: model failed");
    expectRestored();
}

TEST_F(ProgramOnTerminal, CancelWhileWaitingForKeysRestores) {
    auto scope = support::withCancel(guard.ctx());
    // The pause gives the loop time to reach its wait for keys. Being declared after scope, the
    // thread is joined before scope is destroyed.
    std::jthread canceller([cancel = scope.canceller()] {
        std::this_thread::sleep_for(50ms);
        cancel();
    });
    keysModel m;
    const auto ended = runOn(m, scope.ctx());
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), support::canceled());
    expectRestored();
}

TEST_F(ProgramOnTerminal, ScreenIsDrawnOnTheTerminal) {
    ASSERT_EQ(::write(person, "xq", 2), 2);
    keysModel m;
    ASSERT_TRUE(runOn(m, guard.ctx()));
    // The count of 2 includes "q", so the view is drawn once more after the update that quits. The
    // text is preceded by a move to the top left and a line erase, and followed by a style reset.
    EXPECT_THAT(screenBytes(), HasSubstr("\x1b[1;1H\x1b[2K\x1b[1mkeys\x1b[0m 2\x1b[0m"));
}

}  // namespace
}  // namespace brevanta::tui
