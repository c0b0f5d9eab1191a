/*
 * Cuts a window out of the odds lines, cleans and paints each line by its kind, then hands the
 * result to console::fill for the remaining height.
 */
#include "live/browser/odds_lines_render.hpp"

#include <algorithm>

namespace brevanta::live {

namespace palette = console::palette;

std::vector<std::string> renderOddsLines(const console::screenStyle& style, std::span<const oddsLine> lines, int width,
                                         int height, int first) {
    // A negative height would become a huge size in the reserve below.
    height = std::max(height, 0);
    const auto count = static_cast<std::ptrdiff_t>(lines.size());
    // With 10 lines and height 4, a first line of 9 is pulled back to 6; the outer max turns a
    // negative first line into 0.
    const std::ptrdiff_t start =
        std::max<std::ptrdiff_t>(std::min<std::ptrdiff_t>(first, std::max<std::ptrdiff_t>(count - height, 0)), 0);
    const std::ptrdiff_t end = std::min<std::ptrdiff_t>(start + height, count);

    std::vector<std::string> painted;
    painted.reserve(static_cast<std::size_t>(height));
    for (std::ptrdiff_t i = start; i < end; ++i) {
        const auto& line = lines[static_cast<std::size_t>(i)];
        const std::string text = "   " + std::string(cellText(line.text).text());
        switch (line.kind) {
            case oddsLineMarket:
                painted.push_back(console::paint(style, text, width, palette::accent, palette::panel, true));
                break;
            case oddsLineHeader:
                painted.push_back(console::paint(style, text, width, palette::muted, palette::canvas, true));
                break;
            case oddsLineRow:
            default:
                // The stripe follows the index in the whole list, not in the window, so a row
                // keeps its shade while scrolling.
                painted.push_back(
                    console::paint(style, text, width, palette::ink, i % 2 == 0 ? palette::panel : palette::canvas, false));
                break;
        }
    }
    return console::fill(style, std::move(painted), width, height, palette::canvas);
}

}  // namespace brevanta::live
