/*
 * Wraps descriptors 0, 1 and 2 as the program's stream interfaces over plain read and write calls,
 * with no buffer in between. Each object holds its own mutex for a whole write or line, so calls
 * on one object don't interleave, but two objects made for the same descriptor share no lock. The
 * descriptors are borrowed and never closed here.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/standard_streams.hpp"

namespace brevanta::platform {
namespace {

class descriptorOutput final : public support::outputStream {
public:
    explicit descriptorOutput(int fd) : fd_(fd) {}

    support::status write(std::string_view text) override {
        // One writer at a time keeps each call's text in one piece.
        std::scoped_lock lock(mutex_);
        while (!text.empty()) {
            const ssize_t written = ::write(fd_, text.data(), text.size());
            if (written < 0) {
                // Interrupted before anything was written, so the same bytes are tried again.
                if (errno == EINTR) continue;
                return support::failure(std::string("write failed: ") + std::strerror(errno));
            }
            // A write may take only part of the text: if 4 of 10 bytes go out, the loop carries on
            // with the other 6.
            text.remove_prefix(static_cast<std::size_t>(written));
        }
        return {};
    }

    std::optional<support::nativeHandle> handle() const override { return fd_; }

private:
    int fd_;
    std::mutex mutex_;
};

class descriptorInput final : public support::inputStream {
public:
    explicit descriptorInput(int fd) : fd_(fd) {}

    // Reads byte by byte so that nothing past the line is taken from a terminal or pipe
    // that a child process may read next.
    support::result<std::string> readLine() override {
        std::scoped_lock lock(mutex_);
        std::string line;
        for (;;) {
            char c = 0;
            const ssize_t got = ::read(fd_, &c, 1);
            if (got < 0) {
                if (errno == EINTR) continue;
                return support::failure(std::string("read failed: ") + std::strerror(errno));
            }
            if (got == 0) {
                // End of input is an error only with nothing read; a last line without a line
                // ending is still returned.
                if (line.empty()) return support::failure("EOF");
                break;
            }
            if (c == '\n') break;
            line.push_back(c);
        }
        // "abc\r\n" gives "abc", and a bare line ending gives an empty string, not a failure.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }

    std::optional<support::nativeHandle> handle() const override { return fd_; }

private:
    int fd_;
    std::mutex mutex_;
};

}  // namespace

std::shared_ptr<support::inputStream> standardInput() { return std::make_shared<descriptorInput>(STDIN_FILENO); }
std::shared_ptr<support::outputStream> standardOutput() { return std::make_shared<descriptorOutput>(STDOUT_FILENO); }
std::shared_ptr<support::outputStream> standardError() { return std::make_shared<descriptorOutput>(STDERR_FILENO); }

}  // namespace brevanta::platform
