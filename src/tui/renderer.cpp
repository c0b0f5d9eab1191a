#include "tui/renderer.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "support/text.hpp"

namespace brevanta::tui {
namespace {

constexpr std::string_view resetStyle = "\x1b[0m";
constexpr std::string_view clearScreen = "\x1b[0m\x1b[2J";
constexpr std::string_view eraseLine = "\x1b[2K";

void moveTo(std::string& out, std::size_t row) { fmt::format_to(std::back_inserter(out), "\x1b[{};1H", row + 1); }

}  // namespace

std::string renderer::render(std::string_view view, int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width != width_ || height != height_) valid_ = false;
    width_ = width;
    height_ = height;

    std::vector<std::string> sources;
    std::vector<std::string> lines;
    std::string out;
    if (!valid_) out += clearScreen;
    for (std::size_t row = 0; static_cast<int>(row) < height; ++row) {
        const auto newline = view.find('\n');
        auto source = view.substr(0, newline);
        if (source.ends_with('\r')) source.remove_suffix(1);

        // An unchanged source line needs neither measuring nor writing.
        const bool same = valid_ && row < sources_.size() && sources_[row] == source;
        std::string line = same ? std::move(shown_[row]) : support::truncateEnd(source, width, "");
        if (!same) {
            // After a clear, and past the end of the last screen, rows are blank.
            const std::string_view before = valid_ && row < shown_.size() ? std::string_view(shown_[row]) : std::string_view();
            if (line != before) {
                moveTo(out, row);
                // Erasing the whole line first keeps a line that fills the last column
                // whole, where erasing to its end would take the last cell.
                if (!before.empty()) out += eraseLine;
                if (!line.empty()) {
                    out += line;
                    out += resetStyle;
                }
            }
        }
        sources.emplace_back(source);
        lines.push_back(std::move(line));
        if (newline == std::string_view::npos) break;
        view.remove_prefix(newline + 1);
    }
    if (valid_) {
        for (std::size_t row = lines.size(); row < shown_.size(); ++row) {
            if (shown_[row].empty()) continue;
            moveTo(out, row);
            out += eraseLine;
        }
    }
    shown_ = std::move(lines);
    sources_ = std::move(sources);
    valid_ = true;
    return out;
}

}  // namespace brevanta::tui
