/*
 * Splits terminal text into pieces and measures them in cells. firstPiece hands a leading ESC to
 * escapeLength and otherwise gathers one character with its zero-width followers, using runeWidth
 * for both the grouping and the width. displayWidth sums the pieces, and the padding functions
 * fill up the difference. For non-empty text a piece is at least one byte long, so loops that
 * remove pieces come to an end.
 */
#include <utf8proc.h>

#include "support/text.hpp"
#include "support/text_cells.hpp"

namespace brevanta::support {
namespace {

constexpr char escapeByte = '\x1b';

constexpr bool inRange(char c, unsigned low, unsigned high) noexcept {
    // Plain char may be signed, so bytes from 0x80 up would otherwise compare wrongly.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= low && byte <= high;
}

constexpr bool controlRune(char32_t rune) noexcept { return rune < 0x20 || (rune >= 0x7F && rune <= 0x9F); }

// A zero-width character belongs to the character before it; controls stand alone.
bool joinsPrevious(char32_t rune) noexcept { return !controlRune(rune) && runeWidth(rune) == 0; }

std::size_t stringSequenceLength(std::string_view text) noexcept {
    // Starts after ESC and the introducer byte, hence an aborted string still has a length of at
    // least 2.
    for (std::size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\a') return i + 1;
        if (c == escapeByte) {
            // ESC \ ends the string; any other ESC aborts it and starts a sequence of its own.
            return i + 1 < text.size() && text[i + 1] == '\\' ? i + 2 : i;
        }
        if (c == '\xc2' && i + 1 < text.size() && text[i + 1] == '\x9c') return i + 2;  // U+009C, ST
    }
    // No terminator was found, so the rest of the text belongs to the sequence and takes no cells.
    return text.size();
}

}  // namespace

std::size_t escapeLength(std::string_view text) noexcept {
    // Guards the read of text[1]; a lone ESC is a sequence of length 1.
    if (text.size() < 2) return text.size();
    switch (text[1]) {
        case '[': {
            std::size_t i = 2;
            while (i < text.size() && inRange(text[i], 0x30, 0x3F)) ++i;
            while (i < text.size() && inRange(text[i], 0x20, 0x2F)) ++i;
            // A final byte completes the sequence: ESC [1;31m stops at 'm' with i = 6 and has
            // length 7.
            if (i < text.size() && inRange(text[i], 0x40, 0x7E)) return i + 1;
            // Terminals drop a malformed CSI up to the offending byte, which then prints.
            return i;
        }
        case ']':
        case 'P':
        case 'X':
        case '^':
        case '_': return stringSequenceLength(text);
        default: {
            std::size_t i = 1;
            while (i < text.size() && inRange(text[i], 0x20, 0x2F)) ++i;
            // Intermediate bytes may precede the final one: ESC ( B has length 3, ESC 7 has length
            // 2.
            if (i < text.size() && inRange(text[i], 0x30, 0x7E)) return i + 1;
            // Only the ESC is consumed, so the byte after it is read as ordinary text.
            return 1;
        }
    }
}

textPiece firstPiece(std::string_view text) noexcept {
    // front() requires non-empty text, which callers must ensure.
    if (text.front() == escapeByte) {
        return {text.substr(0, escapeLength(text)), 0, U'\x1b', true};
    }
    const auto [rune, size] = decodeRune(text);
    std::size_t end = size;
    while (end < text.size() && text[end] != escapeByte) {
        const auto next = decodeRune(text.substr(end));
        // 'e' followed by U+0301 becomes one piece of three bytes and one cell. The next visible
        // character or control ends the piece.
        if (!joinsPrevious(next.rune)) break;
        end += next.size;
    }
    return {text.substr(0, end), runeWidth(rune), rune, false};
}

int runeWidth(char32_t rune) noexcept {
    if (rune >= 0x20 && rune < 0x7F) return 1;
    if (controlRune(rune)) return 0;
    // Values past the last code point skip the utf8proc lookup and count one cell.
    if (rune > 0x10FFFF) return 1;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(rune))) {
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_ME:
        // Format characters include the zero-width joiner, which therefore stays with the
        // character before it.
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
        case UTF8PROC_CATEGORY_CS: return 0;
        default:
            // utf8proc also reports 0 for some spacing marks, which do take a cell.
            return utf8proc_charwidth(static_cast<utf8proc_int32_t>(rune)) >= 2 ? 2 : 1;
    }
}

int displayWidth(std::string_view text) {
    int width = 0;
    while (!text.empty()) {
        const auto piece = firstPiece(text);
        width += piece.width;
        text.remove_prefix(piece.bytes.size());
    }
    return width;
}

std::string padRight(std::string_view text, int width) {
    std::string out(text);
    const int missing = width - displayWidth(text);
    if (missing > 0) out.append(static_cast<std::size_t>(missing), ' ');
    return out;
}

std::string padLeft(std::string_view text, int width) {
    const int missing = width - displayWidth(text);
    // A negative difference must become 0 before the cast, or it would turn into a huge unsigned
    // length.
    std::string out(missing > 0 ? static_cast<std::size_t>(missing) : 0, ' ');
    out.append(text);
    return out;
}

}  // namespace brevanta::support
