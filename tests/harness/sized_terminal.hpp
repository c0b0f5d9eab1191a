// A pseudo-terminal of a fixed size for tests of full-screen programs: the program runs
// on the terminal end, the test plays the person at the other and reads the screen.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace brevanta::testing {

// What a terminal session writes on entering full screen (alternate screen, cursor
// hidden, bracketed paste) and on leaving it.
inline constexpr std::string_view fullScreenEntered = "\x1b[?1049h\x1b[?25l\x1b[?2004h";
inline constexpr std::string_view fullScreenLeft = "\x1b[0m\x1b[?2004l\x1b[?25h\x1b[?1049l";

class sizedTerminalTest : public ::testing::Test {
protected:
    sizedTerminalTest(unsigned short rows, unsigned short columns) : rows_(rows), columns_(columns) {}

    void SetUp() override {
        winsize size{};
        size.ws_row = rows_;
        size.ws_col = columns_;
        ASSERT_EQ(::openpty(&person, &terminal, nullptr, nullptr, &size), 0);
        ::fcntl(person, F_SETFL, ::fcntl(person, F_GETFL) | O_NONBLOCK);
        ASSERT_EQ(::tcgetattr(terminal, &original), 0);
    }
    void TearDown() override {
        ::close(person);
        ::close(terminal);
    }

    // Everything written to the terminal since the last call.
    std::string screenBytes() const {
        std::string out;
        char buffer[4096];
        for (;;) {
            const auto n = ::read(person, buffer, sizeof buffer);
            if (n <= 0) return out;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }

    int person = -1;
    int terminal = -1;
    termios original{};  // the modes the terminal started with

private:
    unsigned short rows_;
    unsigned short columns_;
};

}  // namespace brevanta::testing
