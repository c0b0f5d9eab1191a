// Internal to the text functions: walks terminal text one cell-occupying piece at a
// time, so that measuring, cutting and wrapping agree on what a piece is.
#pragma once

#include <cstddef>
#include <string_view>

namespace brevanta::support {

// An escape sequence (no cells), or one character together with the zero-width
// characters that follow it (combining marks, joiners), which must never be split off.
struct textPiece {
    std::string_view bytes;
    int width = 0;
    char32_t rune = 0;  // the first character; ESC for an escape sequence
    bool escape = false;
};

// Bytes of the escape sequence that starts `text` (which begins with ESC): CSI,
// the string sequences (OSC, DCS, SOS, PM, APC) up to their terminator, or a short
// two-byte form. A sequence cut off by the end of the text runs to the end.
std::size_t escapeLength(std::string_view text) noexcept;

// The piece at the start of non-empty `text`.
textPiece firstPiece(std::string_view text) noexcept;

}  // namespace brevanta::support
