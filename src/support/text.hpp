// Terminal text: making outside text safe for one line of a terminal, and measuring,
// cutting, padding and wrapping text in terminal cells. Every measure skips ANSI
// escape sequences (SGR colour and bold), which occupy no cell.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brevanta::support {

inline constexpr char32_t replacementRune = U'\uFFFD';

struct decodedRune {
    char32_t rune;     // replacementRune for an invalid byte
    std::size_t size;  // bytes consumed, at least 1 for non-empty input
};

// Decodes the first UTF-8 sequence of `text`; an invalid byte yields U+FFFD of size 1.
decodedRune decodeRune(std::string_view text) noexcept;
void appendRune(std::string& out, char32_t rune);
// `text` with every invalid byte replaced by U+FFFD.
std::string validUTF8(std::string_view text);

// C0 and C1 controls, DEL, bidirectional formatting characters and the line and
// paragraph separators: characters that must never reach a terminal as themselves.
bool unsafeTerminalRune(char32_t rune) noexcept;
bool isUnicodeSpace(char32_t rune) noexcept;
// Unsafe characters become spaces, invalid bytes U+FFFD, and white space is trimmed
// from both ends.
std::string terminalText(std::string_view text);

// Cells one character occupies: 2 for East Asian wide and fullwidth, 0 for combining
// and zero-width characters, otherwise 1.
int runeWidth(char32_t rune) noexcept;
// Cells the text occupies; escape sequences count 0.
int displayWidth(std::string_view text);

// Keeps the start of the text within `width` cells; when anything is cut, `tail`
// takes the last cells. Escape sequences are kept.
std::string truncateEnd(std::string_view text, int width, std::string_view tail = "…");
// Keeps the end of the text within `width` cells; when anything is cut, `head`
// takes the first cells.
std::string truncateStart(std::string_view text, int width, std::string_view head = "…");

// Fills with spaces to `width` cells (nothing when already as wide or wider).
std::string padRight(std::string_view text, int width);
std::string padLeft(std::string_view text, int width);

// Wraps each line of the text to `width` cells, breaking after spaces and hyphens;
// a word longer than the width is broken. Spaces at a break are dropped.
std::vector<std::string> wordWrap(std::string_view text, int width);
// Breaks each line of the text every `width` cells, words or not.
std::vector<std::string> hardWrap(std::string_view text, int width);

}  // namespace brevanta::support
