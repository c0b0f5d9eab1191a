// The program's standard streams as small interfaces, so that commands write to a
// terminal, a pipe or an in-memory buffer alike and every write reports its failure.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace brevanta::support {

// An operating-system handle: a file descriptor on POSIX, a HANDLE value on Windows.
using nativeHandle = std::intptr_t;

class outputStream {
public:
    virtual ~outputStream() = default;
    // Writes all of `text` or fails.
    virtual status write(std::string_view text) = 0;
    // The handle behind the stream, when it is a file stream.
    virtual std::optional<nativeHandle> handle() const { return std::nullopt; }
};

class inputStream {
public:
    virtual ~inputStream() = default;
    // One line without its line ending; fails at the end of the input.
    virtual result<std::string> readLine() = 0;
    virtual std::optional<nativeHandle> handle() const { return std::nullopt; }
};

// Collects everything written to it; safe to share between threads.
class bufferStream final : public outputStream {
public:
    status write(std::string_view text) override;
    std::string text() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::string buffer_;
};

// Always fails, like a closed stream.
class failingStream final : public outputStream {
public:
    status write(std::string_view text) override;
};

// Serves prepared text line by line.
class textInput final : public inputStream {
public:
    explicit textInput(std::string text = {}) : text_(std::move(text)) {}
    result<std::string> readLine() override;

private:
    std::mutex mutex_;
    std::string text_;
    std::size_t position_ = 0;
};

}  // namespace brevanta::support
