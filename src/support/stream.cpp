/*
 * Implements the in-memory buffer, the stream that fails each write and the line reader over
 * prepared text; buffer and reader each hold their own mutex for the whole call.
 */
#include "support/stream.hpp"

namespace brevanta::support {

status bufferStream::write(std::string_view text) {
    std::scoped_lock lock(mutex_);
    buffer_.append(text);
    return {};
}

std::string bufferStream::text() const {
    std::scoped_lock lock(mutex_);
    return buffer_;
}

void bufferStream::clear() {
    std::scoped_lock lock(mutex_);
    buffer_.clear();
}

status failingStream::write(std::string_view) { return failure("write failed: stream is closed"); }

result<std::string> textInput::readLine() {
    std::scoped_lock lock(mutex_);
    if (position_ >= text_.size()) return failure("EOF");
    const std::size_t end = text_.find('\n', position_);
    const std::size_t stop = end == std::string::npos ? text_.size() : end;
    std::string line = text_.substr(position_, stop - position_);
    // Steps past the '\n', so "a\n" yields "a" and then EOF, without an extra empty line.
    position_ = end == std::string::npos ? text_.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace brevanta::support
