// What the fuzz targets assert about their outputs. A broken property prints what
// broke and aborts, which libFuzzer reports as a finding with the input that caused
// it. The checks decode UTF-8 on their own rather than through the code under test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace brevanta::fuzz {

[[noreturn]] inline void violated(std::string_view property, std::string_view detail = {}) {
    std::fprintf(stderr, "property violated: %.*s\n", static_cast<int>(property.size()), property.data());
    if (!detail.empty()) {
        std::fprintf(stderr, "  in: ");
        for (const char c : detail.substr(0, 400)) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte < 0x7F) {
                std::fputc(byte, stderr);
            } else {
                std::fprintf(stderr, "\\x%02x", byte);
            }
        }
        std::fputc('\n', stderr);
    }
    std::abort();
}

inline void require(bool holds, std::string_view property, std::string_view detail = {}) {
    if (!holds) violated(property, detail);
}

// The code point at the start of `text` and its length in bytes, or nothing when the
// bytes there are not a well-formed UTF-8 sequence (overlong forms and surrogates
// included).
struct codePoint {
    char32_t value;
    std::size_t size;
};
inline std::optional<codePoint> nextCodePoint(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return codePoint{lead, 1};
    std::size_t size = 0;
    char32_t value = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        size = 2, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        size = 3, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        size = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < size) return std::nullopt;
    for (std::size_t i = 1; i < size; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return codePoint{value, size};
}

inline bool validUTF8(std::string_view text) {
    while (!text.empty()) {
        const auto point = nextCodePoint(text);
        if (!point) return false;
        text.remove_prefix(point->size);
    }
    return true;
}

// Characters a terminal would act on: the C0 and C1 controls, DEL, the bidirectional
// formatting characters and the line and paragraph separators.
constexpr bool actsOnTerminal(char32_t c) noexcept {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

// Valid UTF-8 with nothing a terminal acts on but the line feeds (and, with `tabs`,
// the tabs) that lay the output out.
inline void requireTerminalSafe(std::string_view output, std::string_view property, bool tabs = false) {
    std::string_view rest = output;
    while (!rest.empty()) {
        const auto point = nextCodePoint(rest);
        if (!point) violated(property, output);
        const bool layout = point->value == U'\n' || (tabs && point->value == U'\t');
        if (!layout && actsOnTerminal(point->value)) violated(property, output);
        rest.remove_prefix(point->size);
    }
}

}  // namespace brevanta::fuzz
