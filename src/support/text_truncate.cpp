#include <vector>

#include "support/text.hpp"
#include "support/text_cells.hpp"

namespace brevanta::support {
namespace {

std::vector<textPiece> pieces(std::string_view text) {
    std::vector<textPiece> out;
    while (!text.empty()) {
        out.push_back(firstPiece(text));
        text.remove_prefix(out.back().bytes.size());
    }
    return out;
}

// The pieces that fit in `budget` cells from the start, followed by the escape
// sequences of the part cut away so that styles opened or closed there still apply.
struct cutText {
    std::string kept;
    std::string escapes;
};

cutText keepStart(std::string_view text, int budget) {
    cutText out;
    int used = 0;
    bool cutting = false;
    while (!text.empty()) {
        const auto piece = firstPiece(text);
        text.remove_prefix(piece.bytes.size());
        if (piece.escape) {
            (cutting ? out.escapes : out.kept) += piece.bytes;
        } else if (!cutting && used + piece.width <= budget) {
            out.kept += piece.bytes;
            used += piece.width;
        } else {
            // A wide character that would overflow is left out whole.
            cutting = true;
        }
    }
    return out;
}

// The marker itself cut to `width` when even it does not fit.
std::string fittedMarker(std::string_view marker, int width, int markerWidth) {
    if (markerWidth <= width) return std::string(marker);
    auto cut = keepStart(marker, width);
    return cut.kept + cut.escapes;
}

}  // namespace

std::string truncateEnd(std::string_view text, int width, std::string_view tail) {
    if (width <= 0) return {};
    if (displayWidth(text) <= width) return std::string(text);
    const int tailWidth = displayWidth(tail);
    const auto cut = keepStart(text, tailWidth < width ? width - tailWidth : 0);
    return cut.kept + fittedMarker(tail, width, tailWidth) + cut.escapes;
}

std::string truncateStart(std::string_view text, int width, std::string_view head) {
    if (width <= 0) return {};
    if (displayWidth(text) <= width) return std::string(text);
    const int headWidth = displayWidth(head);
    const int budget = headWidth < width ? width - headWidth : 0;

    const auto all = pieces(text);
    std::size_t first = all.size();
    int used = 0;
    for (std::size_t i = all.size(); i-- > 0;) {
        if (all[i].escape) continue;
        if (used + all[i].width > budget) break;
        used += all[i].width;
        first = i;
    }
    // Escape sequences before the cut still style what follows, so they lead.
    std::string out;
    for (std::size_t i = 0; i < first; ++i) {
        if (all[i].escape) out += all[i].bytes;
    }
    out += fittedMarker(head, width, headWidth);
    for (std::size_t i = first; i < all.size(); ++i) out += all[i].bytes;
    return out;
}

}  // namespace brevanta::support
