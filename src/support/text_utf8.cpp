/*
 * Decodes and encodes UTF-8 by hand. decodeRune reads one sequence and reports its size, by which
 * callers advance; appendRune is the reverse. validUTF8 loops over the first and uses the second
 * only for replacements, copying valid sequences byte for byte.
 */
#include "support/text.hpp"

namespace brevanta::support {
namespace {

constexpr bool continuation(unsigned char byte) noexcept { return (byte & 0xC0U) == 0x80U; }

// Surrogates D800 to DFFF are code points but have no valid UTF-8 form.
constexpr bool encodable(char32_t rune) noexcept { return rune <= 0x10FFFF && (rune < 0xD800 || rune > 0xDFFF); }

}  // namespace

decodedRune decodeRune(std::string_view text) noexcept {
    // Size 0 occurs only here, so a loop that stops on empty text always advances.
    if (text.empty()) return {replacementRune, 0};
    const decodedRune invalid{replacementRune, 1};
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {lead, 1};

    // Lead bytes C0, C1 and F5 to FF can only start overlong or out-of-range forms.
    std::size_t size = 0;
    char32_t rune = 0;
    // The least value that needs this many bytes; a smaller result is an overlong form.
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
        rune = lead & 0x1FU;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        rune = lead & 0x0FU;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        rune = lead & 0x07U;
        smallest = 0x10000;
    } else {
        return invalid;
    }
    // A truncated sequence consumes just its lead byte, so decoding resumes at the very next byte.
    if (text.size() < size) return invalid;
    for (std::size_t i = 1; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!continuation(byte)) return invalid;
        // Each continuation byte adds six low bits: E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
        rune = (rune << 6U) | (byte & 0x3FU);
    }
    // E0 80 80 fails here because it decodes to 0, below 0x800; ED A0 80 fails as surrogate D800.
    if (rune < smallest || !encodable(rune)) return invalid;
    return {rune, size};
}

void appendRune(std::string& out, char32_t rune) {
    if (!encodable(rune)) rune = replacementRune;
    const auto put = [&out](char32_t bits) { out.push_back(static_cast<char>(bits)); };
    if (rune < 0x80) {
        put(rune);
    } else if (rune < 0x800) {
        // U+00E9 splits into 3 and 0x29, giving the bytes C3 A9.
        put(0xC0U | (rune >> 6U));
        put(0x80U | (rune & 0x3FU));
    } else if (rune < 0x10000) {
        put(0xE0U | (rune >> 12U));
        put(0x80U | ((rune >> 6U) & 0x3FU));
        put(0x80U | (rune & 0x3FU));
    } else {
        put(0xF0U | (rune >> 18U));
        put(0x80U | ((rune >> 12U) & 0x3FU));
        put(0x80U | ((rune >> 6U) & 0x3FU));
        put(0x80U | (rune & 0x3FU));
    }
}

std::string validUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto [rune, size] = decodeRune(text);
        // The size tells an invalid byte from a U+FFFD that was properly encoded in the input.
        if (rune == replacementRune && size == 1) {
            appendRune(out, replacementRune);
        } else {
            out.append(text.substr(0, size));
        }
        text.remove_prefix(size);
    }
    return out;
}

}  // namespace brevanta::support
