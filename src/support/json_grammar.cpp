// Number grammar and string unescaping for the JSON reader.
#include "support/json_grammar.hpp"

#include "support/text.hpp"

namespace brevanta::support::json::detail {

// Checks number tokens and decodes the escapes in strings. The number check moves one index
// through sign, integer, fraction and exponent, and accepts only when it ends at the last byte.
// Unescaping copies the runs between backslashes whole and decodes each escape in turn; when it
// returns false, out may already hold the part before the fault.
bool isNumber(std::string_view s) noexcept {
    std::size_t i = 0;
    const std::size_t n = s.size();
    if (i < n && s[i] == '-') ++i;
    if (i >= n) return false;
    if (s[i] == '0') {
        // A leading zero stands alone: for "01" the index stops at 1 and the final length test
        // fails.
        ++i;
    } else if (s[i] >= '1' && s[i] <= '9') {
        while (i < n && isDigit(s[i])) ++i;
    } else {
        return false;
    }
    if (i < n && s[i] == '.') {
        const std::size_t digits = ++i;
        while (i < n && isDigit(s[i])) ++i;
        // A point needs a digit after it, so "1." is refused.
        if (i == digits) return false;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t digits = i;
        while (i < n && isDigit(s[i])) ++i;
        if (i == digits) return false;
    }
    return i == n;
}

namespace {

int hexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool hex4(std::string_view s, std::size_t at, char32_t& out) noexcept {
    if (at + 4 > s.size()) return false;
    char32_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const int digit = hexDigit(s[i]);
        if (digit < 0) return false;
        // For "00e9" the value goes 0, 0, 14, then 14 * 16 + 9 = 233.
        value = value * 16 + static_cast<char32_t>(digit);
    }
    out = value;
    return true;
}

}  // namespace

bool unescape(std::string_view in, std::string* out) {
    std::size_t i = 0;
    while (i < in.size()) {
        const std::size_t slash = in.find('\\', i);
        const std::size_t plain = (slash == std::string_view::npos ? in.size() : slash) - i;
        // A bare quote would have ended the string, so it cannot stand between the quotes.
        if (in.substr(i, plain).find('"') != std::string_view::npos) return false;
        if (out != nullptr) out->append(in.substr(i, plain));
        if (slash == std::string_view::npos) break;
        i = slash + 1;
        if (i >= in.size()) return false;
        const char escaped = in[i++];
        char plainChar = 0;
        switch (escaped) {
            case '"': plainChar = '"'; break;
            case '\\': plainChar = '\\'; break;
            case '/': plainChar = '/'; break;
            case 'b': plainChar = '\b'; break;
            case 'f': plainChar = '\f'; break;
            case 'n': plainChar = '\n'; break;
            case 'r': plainChar = '\r'; break;
            case 't': plainChar = '\t'; break;
            case 'u': {
                char32_t rune = 0;
                if (!hex4(in, i, rune)) return false;
                i += 4;
                if (rune >= 0xD800 && rune < 0xDC00) {
                    char32_t low = 0;
                    // Looks ahead without moving i: if no low half follows, the high one becomes
                    // U+FFFD and whatever comes next is decoded on its own.
                    if (i + 1 < in.size() && in[i] == '\\' && in[i + 1] == 'u' && hex4(in, i + 2, low) && low >= 0xDC00 &&
                        low < 0xE000) {
                        // For D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                        rune = 0x10000 + ((rune - 0xD800) << 10) + (low - 0xDC00);
                        i += 6;
                    } else {
                        rune = 0xFFFD;
                    }
                } else if (rune >= 0xDC00 && rune < 0xE000) {
                    rune = 0xFFFD;
                }
                if (out != nullptr) appendRune(*out, rune);
                // Goes on with the outer loop, past the push_back meant for single-character
                // escapes.
                continue;
            }
            default: return false;
        }
        if (out != nullptr) out->push_back(plainChar);
    }
    return true;
}

}  // namespace brevanta::support::json::detail
