/*
 * Classifies characters as unsafe or as white space, and combines both tests to turn outside text
 * into a single trimmed line. terminalText consumes its input one decodeRune result at a time and
 * tracks the trim bounds as byte offsets into the output.
 */
#include "support/text.hpp"

namespace brevanta::support {

bool unsafeTerminalRune(char32_t rune) noexcept {
    if (rune <= 0x1F || (rune >= 0x7F && rune <= 0x9F)) return true;
    switch (rune) {
        case 0x061C:
        case 0x200E:
        case 0x200F:
        case 0x2028:
        case 0x2029: return true;
        default: return (rune >= 0x202A && rune <= 0x202E) || (rune >= 0x2066 && rune <= 0x2069);
    }
}

bool isUnicodeSpace(char32_t rune) noexcept {
    switch (rune) {
        case U' ':
        case U'\t':
        case U'\n':
        case U'\v':
        case U'\f':
        case U'\r':
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return rune >= 0x2000 && rune <= 0x200A;
    }
}

std::string terminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Trimming is decided while copying: remember where the first and last
    // characters that are not white space landed.
    std::size_t first = std::string::npos;
    std::size_t last = 0;
    while (!text.empty()) {
        const auto [rune, size] = decodeRune(text);
        const std::size_t start = out.size();
        char32_t shown = rune;
        if (unsafeTerminalRune(rune)) {
            shown = U' ';
            out.push_back(' ');
        } else if (rune == replacementRune && size == 1) {
            // Size 1 marks a failed decode; a genuine U+FFFD in the input is three bytes long and
            // is copied like other characters.
            appendRune(out, replacementRune);
        } else {
            out.append(text.substr(0, size));
        }
        text.remove_prefix(size);
        // Tests the character shown, not the one read: ESC is no white space, but the space
        // written for it must be trimmed at the ends.
        if (!isUnicodeSpace(shown)) {
            if (first == std::string::npos) first = start;
            last = out.size();
        }
    }
    if (first == std::string::npos) return {};
    // The tail goes first, because erasing the front would shift `last`.
    out.resize(last);
    out.erase(0, first);
    return out;
}

}  // namespace brevanta::support
