#include "support/text.hpp"
#include "support/text_cells.hpp"

namespace brevanta::support {
namespace {

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return lines;
        text.remove_prefix(end + 1);
    }
}

// A space that carries combining marks shows them: it is a character of a word, not
// white space that a break may drop.
constexpr bool breakingSpace(const textPiece& piece) noexcept { return piece.rune == U' ' && piece.bytes.size() == 1; }
constexpr bool hyphen(char32_t rune) noexcept { return rune == U'-' || rune == U'\u2010'; }

// A run of spaces, or a word: what lies between two places where a line may break.
// A space run remembers its escape sequences apart, since a break drops the spaces
// but must keep the styling.
struct wrapToken {
    std::string bytes;
    std::string escapes;
    int width = 0;
    bool space = false;
};

std::vector<wrapToken> tokens(std::string_view line) {
    std::vector<wrapToken> out;
    bool wordOpen = false;       // the last token is a word that may still grow
    bool wordHasLetter = false;  // it holds something other than hyphens
    std::string pending;         // escapes after spaces, kept for what comes next
    while (!line.empty()) {
        const auto piece = firstPiece(line);
        line.remove_prefix(piece.bytes.size());
        if (piece.escape) {
            if (wordOpen) {
                out.back().bytes += piece.bytes;
            } else if (!out.empty() && out.back().space) {
                pending += piece.bytes;
            } else {
                out.push_back({std::string(piece.bytes), {}, 0, false});
                wordOpen = true;
                wordHasLetter = false;
            }
            continue;
        }
        if (breakingSpace(piece)) {
            if (out.empty() || !out.back().space) out.push_back({{}, {}, 0, true});
            auto& spaces = out.back();
            spaces.bytes += pending;
            spaces.escapes += pending;
            pending.clear();
            spaces.bytes += piece.bytes;
            spaces.width += piece.width;
            wordOpen = false;
            continue;
        }
        if (!wordOpen) {
            out.push_back({std::move(pending), {}, 0, false});
            pending.clear();
            wordOpen = true;
            wordHasLetter = false;
        }
        auto& word = out.back();
        word.bytes += piece.bytes;
        word.width += piece.width;
        // "well-known" may break after "well-"; a leading "-" or "--" stays with its word.
        if (hyphen(piece.rune) && wordHasLetter) {
            wordOpen = false;
        } else if (!hyphen(piece.rune)) {
            wordHasLetter = true;
        }
    }
    if (!pending.empty()) {
        out.back().bytes += pending;
        out.back().escapes += pending;
    }
    return out;
}

class lineBuilder {
public:
    lineBuilder(std::vector<std::string>& lines, int width) : lines_(lines), width_(width) {}

    int used() const noexcept { return used_; }

    void add(std::string_view bytes, int width) {
        current_ += bytes;
        used_ += width;
    }

    void finish() {
        lines_.push_back(std::move(current_));
        current_.clear();
        used_ = 0;
    }

    // Places text piece by piece, starting a new line whenever the next piece would
    // overflow; a piece wider than a whole line still gets a line of its own.
    void addBroken(std::string_view text) {
        while (!text.empty()) {
            const auto piece = firstPiece(text);
            text.remove_prefix(piece.bytes.size());
            if (!piece.escape && used_ > 0 && used_ + piece.width > width_) finish();
            add(piece.bytes, piece.width);
        }
    }

private:
    std::vector<std::string>& lines_;
    int width_;
    std::string current_;
    int used_ = 0;
};

void wrapLine(std::vector<std::string>& lines, std::string_view line, int width) {
    lineBuilder out(lines, width);
    const auto all = tokens(line);
    const wrapToken* spaces = nullptr;
    for (const auto& token : all) {
        if (token.space) {
            spaces = &token;
            continue;
        }
        const int spaceWidth = spaces != nullptr ? spaces->width : 0;
        if (out.used() + spaceWidth + token.width <= width) {
            if (spaces != nullptr) out.add(spaces->bytes, spaces->width);
            out.add(token.bytes, token.width);
        } else {
            if (spaces != nullptr) out.add(spaces->escapes, 0);
            if (out.used() > 0) out.finish();
            if (token.width <= width) {
                out.add(token.bytes, token.width);
            } else {
                out.addBroken(token.bytes);
            }
        }
        spaces = nullptr;
    }
    if (spaces != nullptr) {
        if (out.used() + spaces->width <= width) {
            out.add(spaces->bytes, spaces->width);
        } else {
            out.add(spaces->escapes, 0);
        }
    }
    out.finish();
}

}  // namespace

std::vector<std::string> wordWrap(std::string_view text, int width) {
    std::vector<std::string> lines;
    for (const auto line : splitLines(text)) {
        if (width <= 0) {
            lines.emplace_back(line);
        } else {
            wrapLine(lines, line, width);
        }
    }
    return lines;
}

std::vector<std::string> hardWrap(std::string_view text, int width) {
    std::vector<std::string> lines;
    for (const auto line : splitLines(text)) {
        if (width <= 0) {
            lines.emplace_back(line);
            continue;
        }
        lineBuilder out(lines, width);
        out.addBroken(line);
        out.finish();
    }
    return lines;
}

}  // namespace brevanta::support
