/*
 * Filters input text one UTF-8 rune at a time, and steps back over continuation bytes to delete a
 * last character.
 */
#include "console/console_input.hpp"

#include "support/text.hpp"

namespace brevanta::console {

std::string cleanInput(std::string_view text, bool dropSpaces) {
    std::string out;
    while (!text.empty()) {
        const auto [rune, size] = support::decodeRune(text);
        // A real U+FFFD takes three bytes in UTF-8, so size 1 marks a broken byte.
        const bool invalid = rune == support::replacementRune && size == 1;
        if (dropSpaces && support::isUnicodeSpace(rune)) {
            // skipped
        } else if (support::unsafeTerminalRune(rune)) {
            // skipped
        } else if (invalid) {
            support::appendRune(out, support::replacementRune);
        } else {
            out.append(text.substr(0, size));
        }
        text.remove_prefix(size);
    }
    return out;
}

void removeLastCharacter(std::string& text) {
    if (text.empty()) return;
    // For "aé", bytes 61 C3 A9, start moves from 2 to 1.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U) --start;
    text.erase(start);
}

}  // namespace brevanta::console
