#include "cli/output/render.hpp"

#include <cstring>

#include "cli/output/table.hpp"
#include "cli/output/tsv.hpp"
#include "support/text.hpp"

namespace brevanta::cli {
namespace {

constexpr bool jsonSpace(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Hands `emit` the pieces of a valid document that lie between runs of white space
// outside its strings: all of it, in one piece, when it is already compact. Strings
// are skipped by searching for their closing quote, the bulk of an API body.
template <class Emit>
void compactPieces(std::string_view text, Emit emit) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const char* piece = p;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            const char* quote = p + 1;
            for (;;) {
                quote = static_cast<const char*>(std::memchr(quote, '"', static_cast<std::size_t>(end - quote)));
                if (quote == nullptr) {
                    emit(std::string_view(piece, static_cast<std::size_t>(end - piece)));
                    return;
                }
                // A quote after an odd number of backslashes is part of the string.
                const char* slashes = quote;
                while (slashes > p + 1 && slashes[-1] == '\\') --slashes;
                if ((quote - slashes) % 2 == 0) break;
                ++quote;
            }
            p = quote + 1;
        } else if (jsonSpace(c)) {
            if (p > piece) emit(std::string_view(piece, static_cast<std::size_t>(p - piece)));
            while (p < end && jsonSpace(*p)) ++p;
            piece = p;
        } else {
            ++p;
        }
    }
    if (p > piece) emit(std::string_view(piece, static_cast<std::size_t>(p - piece)));
}

// A checked document without the white space between its tokens.
std::string squeezed(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 1);
    compactPieces(text, [&out](std::string_view piece) { out += piece; });
    return out;
}

// A checked document without the white space between its tokens, then a line break.
support::status writeChecked(support::outputStream& out, std::string_view text) {
    std::size_t pieces = 0;
    std::string_view only;
    compactPieces(text, [&](std::string_view piece) {
        ++pieces;
        only = piece;
    });
    if (pieces == 1 && only.size() == text.size()) {
        // Already compact, as API bodies usually are: no copy of a body of megabytes.
        if (auto written = out.write(text); !written) return written;
        return out.write("\n");
    }
    std::string compacted = squeezed(text);
    compacted += '\n';
    return out.write(compacted);
}

// The document compacted, as one text.
support::result<std::string> compactedText(const jsonValue& document) {
    std::string text;
    if (const auto* raw = std::get_if<rawDocument>(&document); raw != nullptr && raw->checked) {
        text = squeezed(raw->text);
    } else if (raw != nullptr) {
        auto compacted = support::json::compact(raw->text);
        if (!compacted) return std::unexpected(compacted.error());
        text = std::move(*compacted);
    } else {
        support::json::write(text, std::get<support::json::node>(document));
    }
    return text;
}

support::status writeJSON(const app& a, const jsonValue& document) {
    // To a pipe or a file the body goes out byte for byte, without a copy when it can.
    if (const auto* raw = std::get_if<rawDocument>(&document); raw != nullptr && raw->checked && !a.terminal) {
        if (!raw->compact) return writeChecked(*a.out, raw->text);
        if (auto written = a.out->write(raw->text); !written) return written;
        return a.out->write("\n");
    }
    auto text = compactedText(document);
    if (!text) return std::unexpected(text.error());
    // A terminal would act on some characters of the service's strings: the same
    // value with those characters escaped.
    std::string line = a.terminal ? support::json::terminalSafe(*text) : std::move(*text);
    line += '\n';
    return a.out->write(line);
}

}  // namespace

support::status render(const app& a, const jsonValue& document, const view& v) {
    if (a.resolvedFormat == outputFormat::tsv) {
        if (auto written = writeTSV(*a.out, a.wide, v); !written) return written;
        for (const auto& line : v.footer) {
            if (auto written = a.err->write(support::terminalText(line) + "\n"); !written) return written;
        }
        return {};
    }
    if (a.resolvedFormat == outputFormat::json) return writeJSON(a, document);
    return writeTable(a, v);
}

}  // namespace brevanta::cli
