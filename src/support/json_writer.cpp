// The compact JSON writer: nodes, string escaping and raw documents written compacted.
#include <algorithm>
#include <charconv>
#include <variant>

#include "support/json.hpp"
#include "support/json_compact.hpp"
#include "support/text.hpp"

namespace brevanta::support::json {

namespace {

// A type of its own, though it holds just a string, so that the variant can tell number text,
// written without quotes, from a string that must be quoted and escaped.
struct numberTextValue {
    std::string text;
};
// Kept apart from the other text types because write() sends it through appendCompact() and
// doesn't apply escapeHTML to it.
struct rawValue {
    std::string text;
};
// A vector of pairs rather than a map: members keep the order they were given in, and a repeated
// key is written as often as it occurs.
struct membersValue {
    std::vector<std::pair<std::string, node>> members;
};

// The length of the valid UTF-8 sequence at the start of `text`, 0 when its first
// byte does not begin one.
std::size_t sequenceLength(std::string_view text) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The text must not be empty, since its first byte is read before any check of the size.
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // Bounds for the second byte alone, narrowed below for the leads that need it. After 0xE0 a
    // second byte under 0xA0 would encode a value that fits in two bytes, and after 0xF4 one above
    // 0x8F would pass U+10FFFF. Later bytes have the full range 0x80 to 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only spell ASCII in two bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid; this has to come before the
    // later bytes are read.
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

constexpr char hexDigits[] = "0123456789abcdef";

// Calls write() for each value, which comes back here for nested objects, so the recursion is as
// deep as the nesting. Keys are escaped like any other string.
void appendMembers(std::string& out, const std::vector<std::pair<std::string, node>>& members, bool escapeHTML) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, member] : members) {
        if (!first) out.push_back(',');
        first = false;
        appendString(out, key, escapeHTML);
        out.push_back(':');
        write(out, member, escapeHTML);
    }
    out.push_back('}');
}

}  // namespace

// There is no alternative for null: a node without a payload stands for it. The payload is const
// once made, so nodes sharing one can't change it under each other.
struct node::payload {
    std::variant<bool, std::int64_t, std::string, numberTextValue, rawValue, std::vector<node>, membersValue> data;
};

node::node(bool flag) : payload_(std::make_shared<const payload>(payload{flag})) {}

node::node(std::int64_t number) : payload_(std::make_shared<const payload>(payload{number})) {}

node::node(std::string text) : payload_(std::make_shared<const payload>(payload{std::move(text)})) {}

// The text isn't checked here or in write(), which appends it as it stands, so the caller must
// pass a valid JSON number. In return its digits survive unrounded, however many there are.
node node::numberText(std::string text) {
    node made;
    made.payload_ = std::make_shared<const payload>(payload{numberTextValue{std::move(text)}});
    return made;
}

node node::raw(std::string text) {
    node made;
    made.payload_ = std::make_shared<const payload>(payload{rawValue{std::move(text)}});
    return made;
}

node node::array(std::vector<node> elements) {
    node made;
    made.payload_ = std::make_shared<const payload>(payload{std::move(elements)});
    return made;
}

node node::record(std::vector<std::pair<std::string, node>> members) {
    node made;
    made.payload_ = std::make_shared<const payload>(payload{membersValue{std::move(members)}});
    return made;
}

// Keys are ordered by their bytes, so "Z" comes before "a" and "10" before "9". The sort is
// stable, which keeps equal keys in the order they were given.
node node::keyed(std::vector<std::pair<std::string, node>> members) {
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return std::string_view(a.first) < std::string_view(b.first); });
    return record(std::move(members));
}

void write(std::string& out, const node& value, bool escapeHTML) {
    if (!value.payload_) {
        out += "null";
        return;
    }
    const auto& data = value.payload_->data;
    if (const auto* flag = std::get_if<bool>(&data)) {
        out += *flag ? "true" : "false";
    } else if (const auto* number = std::get_if<std::int64_t>(&data)) {
        // The longest value, -9223372036854775808, takes 20 characters, so the conversion can't
        // run out of room and its error code needs no check.
        char buffer[24];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *number);
        (void)ec;
        out.append(buffer, end);
    } else if (const auto* text = std::get_if<std::string>(&data)) {
        appendString(out, *text, escapeHTML);
    } else if (const auto* numberText = std::get_if<numberTextValue>(&data)) {
        out += numberText->text;
    } else if (const auto* raw = std::get_if<rawValue>(&data)) {
        // Raw text is promised valid; should it not be, null keeps the output a document.
        if (!appendCompact(out, raw->text)) out += "null";
    } else if (const auto* elements = std::get_if<std::vector<node>>(&data)) {
        out.push_back('[');
        for (std::size_t i = 0; i < elements->size(); ++i) {
            if (i != 0) out.push_back(',');
            write(out, (*elements)[i], escapeHTML);
        }
        out.push_back(']');
    } else if (const auto* members = std::get_if<membersValue>(&data)) {
        appendMembers(out, members->members, escapeHTML);
    }
}

std::string toString(const node& value, bool escapeHTML) {
    std::string out;
    write(out, value, escapeHTML);
    return out;
}

// Copies stretches of unchanged bytes in one go: everything before `plain` is already in `out`,
// and flush() adds what lies between it and the byte to be escaped. For a"b it flushes a at index
// 1, adds the escaped quote, sets `plain` to 2 and leaves b to the last flush.
void appendString(std::string& out, std::string_view text, bool escapeHTML) {
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    std::size_t plain = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    const auto flush = [&](std::size_t end) { out.append(text.substr(plain, end - plain)); };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = sequenceLength(text.substr(i));
            if (length == 0) {
                flush(i);
                out += "\\ufffd";
                plain = ++i;
            } else if (length == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                       (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
                // U+2028 and U+2029 end lines in JavaScript.
                flush(i);
                // The mask in the condition ignores the lowest bit, so the last byte is 0xA8 or
                // 0xA9 here. Both are escaped whatever escapeHTML says.
                out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                plain = i += 3;
            } else {
                // The whole sequence is passed at once and joins the pending stretch; stopping
                // inside it would make its continuation bytes look invalid.
                i += length;
            }
            continue;
        }
        const char* escape = nullptr;
        switch (c) {
            case '"': escape = "\\\""; break;
            case '\\': escape = "\\\\"; break;
            case '\n': escape = "\\n"; break;
            case '\r': escape = "\\r"; break;
            case '\t': escape = "\\t"; break;
            case '<': escape = escapeHTML ? "\\u003c" : nullptr; break;
            case '>': escape = escapeHTML ? "\\u003e" : nullptr; break;
            case '&': escape = escapeHTML ? "\\u0026" : nullptr; break;
            default: break;
        }
        if (escape == nullptr && c >= 0x20) {
            ++i;
            continue;
        }
        flush(i);
        if (escape != nullptr) {
            out += escape;
        } else {
            out += "\\u00";
            out.push_back(hexDigits[c >> 4]);
            out.push_back(hexDigits[c & 0xF]);
        }
        plain = ++i;
    }
    flush(i);
    out.push_back('"');
}

std::string terminalSafe(std::string_view document) {
    std::string out;
    out.reserve(document.size());
    std::size_t plain = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    while (i < document.size()) {
        // Below DEL, valid JSON has only escapes, white space and printable ASCII.
        if (static_cast<unsigned char>(document[i]) < 0x7F) {
            ++i;
            continue;
        }
        const decodedRune decoded = decodeRune(document.substr(i));
        if (unsafeTerminalRune(decoded.rune)) {
            out.append(document.substr(plain, i - plain));
            out += "\\u";
            // Takes the digits from the highest four bits down: 0x202E gives 2, 0, 2, e.
            for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hexDigits[(decoded.rune >> shift) & 0xF]);
            plain = i + decoded.size;
        }
        i += decoded.size;
    }
    out.append(document.substr(plain));
    return out;
}

}  // namespace brevanta::support::json
