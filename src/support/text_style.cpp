/*
 * Turns 24-bit colours into SGR escape sequences at the depth the terminal supports.
 * appendStyleSequence joins two appendColor calls, foreground then background; appendColor writes
 * the channels as they are or asks nearestPalette256 or nearestBasic16 for an index. Both searches
 * compare squared RGB distances and share only constant tables.
 */
#include "support/text_style.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <iterator>

namespace brevanta::support {
namespace {

constexpr std::array<int, 6> cubeLevels{0, 95, 135, 175, 215, 255};
constexpr int cubeStart = 16;
constexpr int greyStart = 232;
constexpr int greyCount = 24;

// The position is the colour number: entries 0 to 7 map to SGR 30 to 37, entries 8 to 15 to the
// bright codes 90 to 97, so the order must stay.
constexpr std::array<rgb, 16> basicColors{{
    {0, 0, 0},
    {205, 0, 0},
    {0, 205, 0},
    {205, 205, 0},
    {0, 0, 238},
    {205, 0, 205},
    {0, 205, 205},
    {229, 229, 229},
    {127, 127, 127},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {92, 92, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

int distance(rgb a, rgb b) {
    const int dr = a.r - b.r;
    const int dg = a.g - b.g;
    const int db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// The distance adds up channel by channel, so the nearest cube colour is the nearest
// level in each channel.
int nearestLevel(int value) {
    int best = 0;
    for (int i = 1; i < static_cast<int>(cubeLevels.size()); ++i) {
        // The strict comparison keeps the lower level on a tie: 115 lies 20 from both 95 and 135
        // and becomes 95.
        if (std::abs(cubeLevels[i] - value) < std::abs(cubeLevels[best] - value)) best = i;
    }
    return best;
}

rgb greyOf(int index) {
    // Indexes 0 to 23 give levels 8 to 238, which fit the byte.
    const auto level = static_cast<std::uint8_t>(8 + 10 * index);
    return {level, level, level};
}

void appendColor(std::string& out, colorDepth depth, rgb color, bool background) {
    switch (depth) {
        case colorDepth::trueColor:
            fmt::format_to(std::back_inserter(out), "{};2;{};{};{}", background ? 48 : 38, color.r, color.g, color.b);
            return;
        case colorDepth::palette256:
            fmt::format_to(std::back_inserter(out), "{};5;{}", background ? 48 : 38, nearestPalette256(color));
            return;
        case colorDepth::basic16: {
            const int index = nearestBasic16(color);
            // The bright half starts 60 higher: index 9 as a foreground is 30 + 60 + 1 = 91, as a
            // background 101.
            const int base = (background ? 40 : 30) + (index < 8 ? 0 : 60);
            fmt::format_to(std::back_inserter(out), "{}", base + index % 8);
            return;
        }
    }
}

}  // namespace

colorDepth colorDepthFor(std::string_view colorterm, std::string_view term) {
    if (colorterm == "truecolor" || colorterm == "24bit") return colorDepth::trueColor;
    if (term.find("256color") != std::string_view::npos) return colorDepth::palette256;
    return colorDepth::basic16;
}

int nearestPalette256(rgb color) {
    const int r = nearestLevel(color.r);
    const int g = nearestLevel(color.g);
    const int b = nearestLevel(color.b);
    const rgb cube{static_cast<std::uint8_t>(cubeLevels[r]), static_cast<std::uint8_t>(cubeLevels[g]),
                   static_cast<std::uint8_t>(cubeLevels[b])};
    int grey = 0;
    for (int i = 1; i < greyCount; ++i) {
        if (distance(color, greyOf(i)) < distance(color, greyOf(grey))) grey = i;
    }
    // The cube wins a tie. For (128, 128, 128) the cube offers 135 in each channel, a distance of
    // 147, while grey 12 matches exactly, so the result is 232 + 12 = 244.
    if (distance(color, greyOf(grey)) < distance(color, cube)) return greyStart + grey;
    // Red is the most significant base-6 digit: (255, 0, 0) has levels 5, 0, 0 and gives 16 + 180
    // = 196.
    return cubeStart + 36 * r + 6 * g + b;
}

int nearestBasic16(rgb color) {
    int best = 0;
    for (int i = 1; i < static_cast<int>(basicColors.size()); ++i) {
        if (distance(color, basicColors[i]) < distance(color, basicColors[best])) best = i;
    }
    return best;
}

void appendStyleSequence(std::string& out, colorDepth depth, rgb fg, rgb bg, bool bold) {
    // Bold red (255, 0, 0) on black at basic16 comes out as ESC [1;91;40m.
    out += bold ? "\x1b[1;" : "\x1b[";
    appendColor(out, depth, fg, false);
    out += ';';
    appendColor(out, depth, bg, true);
    out += 'm';
}

std::string styleSequence(colorDepth depth, rgb fg, rgb bg, bool bold) {
    std::string out;
    appendStyleSequence(out, depth, fg, bg, bold);
    return out;
}

}  // namespace brevanta::support
