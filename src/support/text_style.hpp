// Colour and bold for a terminal as SGR escape sequences, with 24-bit colours reduced to
// what the terminal shows: the one place that knows how colour reaches a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brevanta::support {

struct rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const rgb&, const rgb&) = default;
};

// How many colours the terminal shows.
enum class colorDepth { basic16, palette256, trueColor };

// From the environment: 24-bit when COLORTERM is "truecolor" or "24bit", else 256 when
// TERM names a 256-colour terminal, else the 16 basic colours.
colorDepth colorDepthFor(std::string_view colorterm, std::string_view term);

// The nearest colour (least squared distance in RGB) of the 256-colour palette's cube
// and grey ramp (16 to 255; the first 16 differ between terminals and are left out).
int nearestPalette256(rgb color);
// The nearest of the 16 basic colours (0 to 15) as xterm shows them by default.
int nearestBasic16(rgb color);

// The escape sequence that sets bold (or not), the foreground and the background, each
// colour at the given depth; appended to `out`, or on its own.
void appendStyleSequence(std::string& out, colorDepth depth, rgb fg, rgb bg, bool bold);
std::string styleSequence(colorDepth depth, rgb fg, rgb bg, bool bold);
inline constexpr std::string_view resetStyle = "\x1b[0m";

}  // namespace brevanta::support
