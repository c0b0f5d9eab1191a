// A pseudo-terminal for tests of console input: the follower side is the program's
// console, the leader side is the keyboard and the screen.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/stream.hpp"

namespace brevanta::testing {

class pseudoTerminal {
public:
    pseudoTerminal() {
        leader_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (leader_ < 0 || ::grantpt(leader_) != 0 || ::unlockpt(leader_) != 0) std::abort();
        const char* name = ::ptsname(leader_);
        if (name == nullptr) std::abort();
        follower_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (follower_ < 0) std::abort();
    }
    ~pseudoTerminal() {
        ::close(follower_);
        ::close(leader_);
    }
    pseudoTerminal(const pseudoTerminal&) = delete;
    pseudoTerminal& operator=(const pseudoTerminal&) = delete;

    int follower() const noexcept { return follower_; }

    // Keys pressed on the terminal.
    void type(std::string_view keys) const {
        while (!keys.empty()) {
            const ssize_t n = ::write(leader_, keys.data(), keys.size());
            if (n <= 0) std::abort();
            keys.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // What reached the screen (echo included) within `wait`.
    std::string screen(std::chrono::milliseconds wait = std::chrono::milliseconds(100)) const {
        std::string shown;
        pollfd p{leader_, POLLIN, 0};
        while (::poll(&p, 1, static_cast<int>(wait.count())) > 0 && (p.revents & POLLIN) != 0) {
            char buffer[256];
            const ssize_t n = ::read(leader_, buffer, sizeof buffer);
            if (n <= 0) break;
            shown.append(buffer, static_cast<std::size_t>(n));
        }
        return shown;
    }

    bool echoing() const {
        termios modes{};
        if (::tcgetattr(follower_, &modes) != 0) std::abort();
        return (modes.c_lflag & ECHO) != 0;
    }

    // Waits until echo is off (a hidden read has begun); false when `wait` passes.
    bool waitForHiddenInput(std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) const {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (echoing()) {
            if (std::chrono::steady_clock::now() > until) return false;
            ::usleep(1000);
        }
        return true;
    }

private:
    int leader_ = -1;
    int follower_ = -1;
};

// The follower side as the app's standard input.
class terminalInput final : public support::inputStream {
public:
    explicit terminalInput(int fd) : fd_(fd) {}
    support::result<std::string> readLine() override { return support::failure("not used"); }
    std::optional<support::nativeHandle> handle() const override { return fd_; }

private:
    int fd_;
};

}  // namespace brevanta::testing
