// Validation and compaction of whole JSON texts.
#include <cstring>

#include "support/json.hpp"
#include "support/json_compact.hpp"
#include "support/json_grammar.hpp"
#include "support/json_structural.hpp"
#include "support/json_walker.hpp"

namespace brevanta::support::json {

namespace {

// Checks JSON texts and strips the white space between their tokens. The walk needs spare bytes
// after the text, so isValid copies it into a paddedText, while appendCompact grows the output
// buffer by the padding. There the text is copied in, checked, and only then squeezed in place,
// because squeeze relies on valid input.
status check(std::string_view paddedView) { return detail::walkText(paddedView, nullptr).outcome; }

// Drops the white space outside strings of a checked document in place.
std::size_t squeeze(char* data, std::size_t size) noexcept {
    std::size_t out = 0;
    std::size_t i = 0;
    while (i < size) {
        const char c = data[i++];
        if (detail::isSpace(c)) continue;
        // The write index never passes the read index, so no unread byte is overwritten.
        data[out++] = c;
        if (c != '"') continue;
        // The document is valid, so the closing quote is there.
        for (;;) {
            const char inString = data[i++];
            data[out++] = inString;
            if (inString == '"') break;
            if (inString == '\\') data[out++] = data[i++];
        }
    }
    return out;
}

}  // namespace

bool isValid(std::string_view text) {
    const paddedText padded(text);
    return check(padded.view()).has_value();
}

status appendCompact(std::string& out, std::string_view text) {
    const std::size_t base = out.size();
    // This may move the buffer, so text must not point into out.
    out.resize(base + text.size() + detail::padding);
    std::memcpy(out.data() + base, text.data(), text.size());
    if (auto checked = check(std::string_view(out.data() + base, text.size())); !checked) {
        out.resize(base);
        return checked;
    }
    // Also cuts off the padding: "[1, 2]" takes 6 bytes and leaves 5.
    out.resize(base + squeeze(out.data() + base, text.size()));
    return {};
}

result<std::string> compact(std::string_view text) {
    std::string out;
    if (auto done = appendCompact(out, text); !done) return std::unexpected(done.error());
    return out;
}

}  // namespace brevanta::support::json
