// The one holder of secrets (API keys, tokens, PKCE verifiers, authorization codes):
// its whole buffer is zeroed before the memory goes back, whether it grows, shrinks,
// is overwritten or destroyed, and a move hands the buffer itself over.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <string>
#include <string_view>

namespace brevanta::support {

class secret {
public:
    secret() noexcept = default;
    explicit secret(std::string_view text);
    secret(const char* text) : secret(std::string_view(text)) {}
    // Takes the text over and zeroes the string's whole buffer, small-string storage
    // included, so that the string leaves nothing behind.
    secret(std::string&& text);
    secret(const secret& other);
    secret& operator=(const secret& other);
    secret(secret&& other) noexcept;
    secret& operator=(secret&& other) noexcept;
    ~secret();

    std::string_view view() const noexcept { return {c_str(), size_}; }
    // Followed by a NUL byte.
    const char* c_str() const noexcept { return data_ != nullptr ? data_ : ""; }
    char* data() noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept { return capacity_; }

    // Growing moves the text to a new buffer and zeroes the old one.
    void reserve(std::size_t capacity);
    // New bytes are zero; bytes cut off are zeroed.
    void resize(std::size_t size);
    void push_back(char c);
    secret& append(std::string_view text);
    secret& operator+=(std::string_view text) { return append(text); }
    // Zeroes the text; the buffer stays for reuse.
    void clear() noexcept { resize(0); }

    friend bool operator==(const secret& a, const secret& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const secret& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const secret& a, const char* b) noexcept { return a.view() == b; }

private:
    void release() noexcept;

    // Every byte past size_ is zero, the NUL after the text included.
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // bytes of text; the buffer holds one more
    // Taken from the default resource when the buffer is made, so that a test can
    // watch what comes back.
    std::pmr::memory_resource* resource_ = nullptr;
};

}  // namespace brevanta::support
