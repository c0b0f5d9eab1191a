// The console's look: its palette, the one painting primitive every screen line goes
// through, and the line helpers every screen body is built from. Nothing here reads or
// changes the model; the frame that does (header, footer, shortcuts) is consoleModel's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/text_style.hpp"

namespace brevanta::console {

using support::rgb;

namespace palette {
inline constexpr rgb canvas{0x11, 0x15, 0x1C};
inline constexpr rgb panel{0x1A, 0x20, 0x2A};
inline constexpr rgb ink{0xEE, 0xF1, 0xF5};
inline constexpr rgb muted{0xA9, 0xB4, 0xC4};
inline constexpr rgb accent{0x9D, 0xDC, 0xF6};
inline constexpr rgb signal{0xE0, 0xF3, 0x5B};
inline constexpr rgb signalShade{0x30, 0x39, 0x24};
inline constexpr rgb caution{0xF5, 0xC7, 0x88};
inline constexpr rgb line{0x53, 0x60, 0x75};
}  // namespace palette

// Whether lines carry colour, and whether only ASCII characters may be drawn; the
// palette's colours reach the terminal reduced to its depth.
struct screenStyle {
    bool color = false;
    bool ascii = false;
    support::colorDepth colors = support::colorDepth::trueColor;
};

// The plain characters of the chrome, with their ASCII fallbacks.
std::string_view brandMark(const screenStyle& s);
std::string_view ruleCharacter(const screenStyle& s);
std::string_view separator(const screenStyle& s);
std::string_view inputCursor(const screenStyle& s);
std::string_view pointer(const screenStyle& s);
std::string_view arrowLabel(const screenStyle& s);

// The text cut (without ellipsis) and padded to exactly `width` cells, styled when
// colour is on; empty for a width of 0 or less.
std::string paint(const screenStyle& s, std::string_view text, int width, rgb fg, rgb bg, bool bold);
std::string rule(const screenStyle& s, int width);
// Three spaces and the text made terminal-safe, on the canvas.
std::string contentLine(const screenStyle& s, std::string_view text, int width, rgb fg, bool bold);
// The text made terminal-safe and word-wrapped to the content width, one contentLine each.
std::vector<std::string> wrappedContent(const screenStyle& s, std::string_view text, int width, rgb fg);
// Blank lines on `bg` up to exactly `rows` lines; a longer list is cut.
std::vector<std::string> fill(const screenStyle& s, std::vector<std::string> lines, int width, int rows, rgb bg);
// The last `width` cells of an input, so that the end of what is typed stays visible.
std::string showInputTail(std::string_view text, int width);
// Terminal-safe, cut with "…" and padded: a fixed-width column of text.
std::string textColumn(std::string_view text, int width);

// One key hint; an empty `key` means the hint is absent.
struct consoleKey {
    std::string key;
    std::string action;
    friend bool operator==(const consoleKey&, const consoleKey&) = default;
};

// The keys of one screen: what the footer and the shortcuts screen show.
struct keyHints {
    consoleKey primary;
    consoleKey secondary;
    std::vector<consoleKey> hints;
};

std::string keycap(const screenStyle& s, std::string_view key, std::string_view action);
int keycapWidth(std::string_view key, std::string_view action);

}  // namespace brevanta::console
