// Messages: what reaches a model's Update. Any copyable value can be one; the runtime
// itself sends key presses, pastes and window sizes.
#pragma once

#include <any>
#include <concepts>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace brevanta::tui {

// A key typed in the terminal. `text` is what the key types (empty for keys that type
// nothing, such as arrows and alt or ctrl combinations; " " for the space bar); `name`
// is the keystroke's name ("enter", "ctrl+c", "alt+x", "space", or the character
// itself for a printable key).
struct keyPress {
    std::string text;
    std::string name;
    friend bool operator==(const keyPress&, const keyPress&) = default;
};

// Text pasted into the terminal in one piece (bracketed paste), exactly as sent.
struct paste {
    std::string text;
    friend bool operator==(const paste&, const paste&) = default;
};

// The terminal's size in cells: sent at start and after every change.
struct windowSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const windowSize&, const windowSize&) = default;
};

class message {
public:
    message() = default;
    template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, message> && std::copy_constructible<std::remove_cvref_t<T>>) message(T&& value)
        : value_(std::forward<T>(value)) {}  // NOLINT: any value converts

    bool empty() const noexcept { return !value_.has_value(); }
    template <class T>
    bool is() const noexcept {
        return value_.type() == typeid(T);
    }
    // The value when it is a T, else null.
    template <class T>
    const T* as() const noexcept {
        return std::any_cast<T>(&value_);
    }
    const std::type_info& type() const noexcept { return value_.type(); }

private:
    std::any value_;
};

}  // namespace brevanta::tui
