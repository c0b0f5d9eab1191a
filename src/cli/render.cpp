/*
 * Sends a finished command result to the app's streams in the format the app asks for. JSON is
 * built from a node or from raw text and written in one call with a closing line break, while TSV
 * and tables are drawn from the view. A failed write ends the work and its status goes back to the
 * caller.
 */
#include "cli/render.hpp"

#include <algorithm>

#include "cli/table.hpp"
#include "cli/tsv.hpp"
#include "support/text.hpp"

namespace brevanta::cli {
namespace {

constexpr bool jsonSpace(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The white space between the tokens of a valid document removed, strings copied
// as they are, and a line break after it.
std::string squeezed(std::string_view text) {
    // Each input byte yields at most one output byte, so this size plus the line break lets the
    // loops write through `o` without bounds checks. For `{ "a" : 1 }`, 11 bytes in, 12 are set
    // aside and 8 are kept.
    std::string out(text.size() + 1, '\0');
    char* o = out.data();
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char c = *p++;
        if (jsonSpace(c)) continue;
        *o++ = c;
        if (c != '"') continue;
        while (p < end) {
            const char* stop = p;
            while (stop < end && *stop != '"' && *stop != '\\') ++stop;
            o = std::copy(p, stop, o);
            p = stop;
            if (p == end) break;
            *o++ = *p++;
            if (o[-1] == '"') break;
            // Copied unseen, so that the quote in `\"` does not end the string.
            if (p < end) *o++ = *p++;  // the escaped character
        }
    }
    *o++ = '\n';
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

support::status writeJSON(const app& a, const jsonValue& document) {
    std::string text;
    if (const auto* raw = std::get_if<rawDocument>(&document); raw != nullptr && raw->checked) {
        return a.out->write(squeezed(raw->text));
    }
    if (const auto* raw = std::get_if<rawDocument>(&document)) {
        // Text that fails to compact returns here, before anything reaches the output.
        auto compacted = support::json::compact(raw->text);
        if (!compacted) return std::unexpected(compacted.error());
        text = std::move(*compacted);
    } else {
        support::json::write(text, std::get<support::json::node>(document));
    }
    text += '\n';
    return a.out->write(text);
}

}  // namespace

support::status render(const app& a, const jsonValue& document, const view& v) {
    if (a.format == "tsv") {
        if (auto written = writeTSV(*a.out, a.wide, v); !written) return written;
        for (const auto& line : v.footer) {
            if (auto written = a.err->write(support::terminalText(line) + "\n"); !written) return written;
        }
        return {};
    }
    if (a.format == "json") return writeJSON(a, document);
    return writeTable(a, v);
}

}  // namespace brevanta::cli
