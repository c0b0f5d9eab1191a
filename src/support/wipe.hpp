// Overwriting secrets (API keys, typed input) with zeros before their memory is
// given back, in a way the compiler may not drop as a dead store.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace brevanta::support {

inline void wipe(std::span<char> bytes) noexcept {
    volatile char* p = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = '\0';
}

// The whole text, then empty; the capacity stays allocated (and zeroed).
inline void wipe(std::string& text) noexcept {
    wipe(std::span<char>(text.data(), text.size()));
    text.clear();
}

}  // namespace brevanta::support
