// ASCII-only text helpers for protocol names and values, where Unicode case rules
// must not apply.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace brevanta::support {

constexpr char asciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with A to Z lowered and every other byte as it was.
inline std::string asciiLowered(std::string_view text) {
    std::string lowered(text);
    std::ranges::transform(lowered, lowered.begin(), asciiLower);
    return lowered;
}

constexpr bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

constexpr bool startsWithIgnoringASCIICase(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() && equalsIgnoringASCIICase(text.substr(0, prefix.size()), prefix);
}

// Whether `name`, which is lower case, stands anywhere in `text` in any ASCII case.
constexpr bool containsIgnoringASCIICase(std::string_view text, std::string_view name) noexcept {
    return std::search(text.begin(), text.end(), name.begin(), name.end(), [](char t, char n) { return asciiLower(t) == n; }) !=
           text.end();
}

}  // namespace brevanta::support
