/*
 * Splits a terminal's byte stream into key presses and pastes. New bytes join the held ones, and
 * decode() takes one step after another from their front: escapeKey() when the first byte is ESC,
 * plainKey() otherwise. A step says how many bytes it used; zero leaves the rest held for the next
 * call. The `final` flag, set by flush(), makes the steps settle what would otherwise stay
 * unfinished. During a paste the steps are bypassed and text is collected until the end marker.
 */
#include "tui/key_decoder.hpp"

#include <array>
#include <charconv>
#include <optional>

#include "support/text.hpp"

namespace brevanta::tui {
namespace {

constexpr char escapeByte = '\x1b';
constexpr std::string_view pasteEnd = "\x1b[201~";

// One decoding step at the start of the held bytes.
struct step {
    std::size_t used = 0;         // 0: unfinished, wait for more bytes
    std::optional<keyPress> key;  // none: the bytes mean nothing to the program
    bool pasteStarts = false;
};

constexpr step unfinished{};

step named(std::size_t used, std::string name) { return {used, keyPress{"", std::move(name)}, false}; }
step dropped(std::size_t used) { return {used, std::nullopt, false}; }

constexpr bool inRange(char c, unsigned low, unsigned high) noexcept {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= low && byte <= high;
}

std::string controlName(unsigned char byte) {
    switch (byte) {
        case 0x00: return "ctrl+@";
        case 0x08: return "backspace";
        case 0x09: return "tab";
        case 0x0d: return "enter";
        case 0x1b: return "esc";
        case 0x1c: return "ctrl+\\";
        case 0x1d: return "ctrl+]";
        case 0x1e: return "ctrl+^";
        case 0x1f: return "ctrl+_";
        case 0x7f: return "backspace";
        // The remaining control bytes are letters counted from 1: 0x03 gives 'a' + 2, so "ctrl+c".
        default: return std::string("ctrl+") + static_cast<char>('a' + byte - 1);
    }
}

// Zero for bytes that can't start a multi-byte character: continuation bytes, 0xC0, 0xC1 and
// anything above 0xF4.
std::size_t utf8Length(unsigned char lead) noexcept {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// A key that does not start with ESC: a control key, or one character.
step plainKey(std::string_view bytes, bool final) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x20 || lead == 0x7f) return named(1, controlName(lead));
    if (lead == 0x20) return {1, keyPress{" ", "space"}, false};
    if (lead < 0x7f) {
        std::string text(1, bytes[0]);
        return {1, keyPress{text, text}, false};
    }
    const std::size_t length = utf8Length(lead);
    if (length == 0) return dropped(1);
    if (bytes.size() < length) {
        // A wrong byte already proves the character broken, so there is no point in waiting.
        // Dropping just the lead lets the next byte count on its own: E2 41 still gives "A".
        for (std::size_t i = 1; i < bytes.size(); ++i) {
            if (!inRange(bytes[i], 0x80, 0xBF)) return dropped(1);
        }
        return final ? dropped(1) : unfinished;
    }
    const auto decoded = support::decodeRune(bytes.substr(0, length));
    // Invalid bytes and C1 controls type nothing.
    if (decoded.size != length || decoded.rune <= 0x9F) return dropped(1);
    std::string text(bytes.substr(0, length));
    return {length, keyPress{text, text}, false};
}

// The whole text has to be one number that fits an int; trailing characters, overflow and empty
// text give nothing.
std::optional<int> number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int value = 0;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failed != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// xterm's modifier parameter: 1 + (shift 1, alt 2, ctrl 4).
std::string modifierPrefix(int parameter) {
    if (parameter < 2) return {};
    // Parameter 5 leaves 4, the ctrl bit, so "ctrl+"; 4 leaves 3, so "alt+shift+". The order of
    // the prefixes is fixed because keys are compared by name.
    const int bits = parameter - 1;
    std::string prefix;
    if ((bits & 2) != 0) prefix += "alt+";
    if ((bits & 4) != 0) prefix += "ctrl+";
    if ((bits & 1) != 0) prefix += "shift+";
    return prefix;
}

std::string tildeKey(int code) {
    switch (code) {
        case 1:
        case 7: return "home";
        case 2: return "insert";
        case 3: return "delete";
        case 4:
        case 8: return "end";
        case 5: return "pgup";
        case 6: return "pgdown";
        case 11: return "f1";
        case 12: return "f2";
        case 13: return "f3";
        case 14: return "f4";
        case 15: return "f5";
        case 17: return "f6";
        case 18: return "f7";
        case 19: return "f8";
        case 20: return "f9";
        case 21: return "f10";
        case 23: return "f11";
        case 24: return "f12";
        default: return {};
    }
}

// Keys named by a final letter, in CSI and SS3 forms alike.
std::string letterKey(char final) {
    switch (final) {
        case 'A': return "up";
        case 'B': return "down";
        case 'C': return "right";
        case 'D': return "left";
        case 'H': return "home";
        case 'F': return "end";
        case 'P': return "f1";
        case 'Q': return "f2";
        case 'R': return "f3";
        case 'S': return "f4";
        default: return {};
    }
}

// Names a complete CSI sequence. ESC [ 1 ; 5 A arrives as "1;5" and 'A': the values become 1 and
// 5, which gives "ctrl+up". Whatever names no key is still used up whole, so its bytes are not
// taken for typing.
step csiKey(std::size_t used, std::string_view parameters, char final) {
    if (final == 'Z' && parameters.empty()) return named(used, "shift+tab");

    // Only plain numeric parameters name keys; private forms (mouse, replies) are dropped.
    std::array<int, 2> values{1, 1};
    std::size_t count = 0;
    // The count test lets empty parameters through once, so ESC [ A keeps both defaults of 1 and
    // is a plain "up".
    while (!parameters.empty() || count == 0) {
        const auto semicolon = parameters.find(';');
        const auto part = parameters.substr(0, semicolon);
        if (count == values.size()) return dropped(used);
        if (!part.empty()) {
            const auto value = number(part);
            if (!value) return dropped(used);
            values[count] = *value;
        }
        ++count;
        if (semicolon == std::string_view::npos) break;
        parameters.remove_prefix(semicolon + 1);
    }

    std::string base;
    if (final == '~') {
        // The paste marker is no key; it tells decode() to switch to collecting text.
        if (values[0] == 200) return {used, std::nullopt, true};
        base = tildeKey(values[0]);
    } else {
        base = letterKey(final);
    }
    if (base.empty()) return dropped(used);
    return named(used, modifierPrefix(values[1]) + base);
}

// Decides what an ESC at the front begins. `final` matters only where the bytes run out before the
// answer is clear.
step escapeKey(std::string_view bytes, bool final) {
    if (bytes.size() == 1) return final ? named(1, "esc") : unfinished;
    const char second = bytes[1];

    if (second == '[') {
        std::size_t i = 2;
        while (i < bytes.size() && inRange(bytes[i], 0x30, 0x3F)) ++i;
        const std::size_t parametersEnd = i;
        while (i < bytes.size() && inRange(bytes[i], 0x20, 0x2F)) ++i;
        if (i == bytes.size()) {
            if (!final) return unfinished;
            // On a flush, ESC [ alone was alt with a bracket, while a longer piece is a broken
            // sequence and goes as a whole.
            return i == 2 ? named(2, "alt+[") : dropped(i);
        }
        // The offending byte is not used: in ESC [ 1 CR the first three bytes are dropped and CR
        // is then read as "enter".
        if (!inRange(bytes[i], 0x40, 0x7E)) return i == 2 ? named(2, "alt+[") : dropped(i);
        if (parametersEnd != i) return dropped(i + 1);  // intermediates name no key
        return csiKey(i + 1, bytes.substr(2, parametersEnd - 2), bytes[i]);
    }

    if (second == 'O') {
        if (bytes.size() == 2) return final ? named(2, "alt+O") : unfinished;
        if (!inRange(bytes[2], 0x20, 0x7E)) return named(2, "alt+O");
        const std::string base = letterKey(bytes[2]);
        return base.empty() ? dropped(3) : named(3, base);
    }

    // Using one byte leaves the second ESC to begin its own sequence: ESC ESC [ A gives "esc",
    // then "up".
    if (second == escapeByte) return named(1, "esc");

    const step inner = plainKey(bytes.substr(1), final);
    if (inner.used == 0) return unfinished;
    // What follows types nothing, so the ESC stands alone and the next step looks at those bytes
    // again.
    if (!inner.key) return named(1, "esc");
    return named(1 + inner.used, "alt+" + inner.key->name);
}

// How many bytes at the end of `text` could begin the end marker of a paste.
std::size_t markerPrefixAtEnd(std::string_view text) {
    // A complete marker would have been found before, so at most five of its six bytes can be
    // here. The longest match is tried first: text ending in ESC [ 2 keeps 3.
    for (std::size_t keep = std::min(text.size(), pasteEnd.size() - 1); keep > 0; --keep) {
        if (pasteEnd.starts_with(text.substr(text.size() - keep))) return keep;
    }
    return 0;
}

}  // namespace

std::vector<inputEvent> keyDecoder::feed(std::string_view bytes) {
    held_.append(bytes);
    return decode(false);
}

std::vector<inputEvent> keyDecoder::flush() { return decode(true); }

void keyDecoder::reset() {
    held_.clear();
    pasting_ = false;
    pasted_.clear();
}

std::vector<inputEvent> keyDecoder::decode(bool final) {
    std::vector<inputEvent> events;
    // This view points into held_, so held_ must not change until the erase after the loop.
    const std::string_view all = held_;
    std::size_t position = 0;
    while (position < all.size()) {
        const std::string_view rest = all.substr(position);
        if (pasting_) {
            const auto end = rest.find(pasteEnd);
            if (end == std::string_view::npos) {
                const std::size_t keep = markerPrefixAtEnd(rest);
                // A possible start of the marker stays held, so a marker split between two reads
                // is still recognised and never ends up in the pasted text.
                pasted_.append(rest.substr(0, rest.size() - keep));
                position = all.size() - keep;
                break;
            }
            pasted_.append(rest.substr(0, end));
            events.emplace_back(paste{std::move(pasted_)});
            // A moved-from string has no guaranteed content, so it is emptied before the next
            // paste.
            pasted_.clear();
            pasting_ = false;
            position += end + pasteEnd.size();
            continue;
        }
        const step next = rest[0] == escapeByte ? escapeKey(rest, final) : plainKey(rest, final);
        // Without this break an unfinished step would repeat forever. With `final` set each step
        // uses at least one byte, so outside a paste a flush leaves nothing held.
        if (next.used == 0) break;
        position += next.used;
        if (next.pasteStarts) {
            pasting_ = true;
        } else if (next.key) {
            events.emplace_back(*next.key);
        }
    }
    held_.erase(0, position);
    return events;
}

}  // namespace brevanta::tui
