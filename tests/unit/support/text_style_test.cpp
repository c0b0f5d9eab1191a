#include "support/text_style.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace brevanta::support {
namespace {

TEST(ColorDepth, FollowsColortermThenTerm) {
    const struct {
        std::string_view colorterm;
        std::string_view term;
        colorDepth depth;
    } cases[] = {
        {"truecolor", "xterm", colorDepth::trueColor},
        {"24bit", "", colorDepth::trueColor},
        {"truecolor", "xterm-256color", colorDepth::trueColor},
        {"", "xterm-256color", colorDepth::palette256},
        {"", "tmux-256color", colorDepth::palette256},
        {"yes", "screen-256color", colorDepth::palette256},
        {"", "xterm", colorDepth::basic16},
        {"", "screen", colorDepth::basic16},
        {"", "", colorDepth::basic16},
        {"256", "linux", colorDepth::basic16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(colorDepthFor(c.colorterm, c.term), c.depth) << "COLORTERM=" << c.colorterm << " TERM=" << c.term;
    }
}

TEST(NearestColor, OfThe256AndOfThe16) {
    const struct {
        std::string_view name;
        rgb color;
        int of256;
        int of16;
    } cases[] = {
        {"black", {0, 0, 0}, 16, 0},
        {"white", {255, 255, 255}, 231, 15},
        {"pure red", {255, 0, 0}, 196, 9},
        {"xterm's red", {205, 0, 0}, 160, 1},
        {"xterm's light blue", {92, 92, 255}, 63, 12},
        {"a grey on the ramp", {128, 128, 128}, 244, 8},
        {"near-black canvas: a grey beats the cube", {0x11, 0x15, 0x1C}, 233, 0},
        {"near-black ink: a grey beats the cube", {0x04, 0x04, 0x06}, 232, 0},
        {"signal yellow", {0xE0, 0xF3, 0x5B}, 191, 11},
        {"badge yellow", {0xDE, 0xF1, 0x35}, 191, 11},
        {"slate rule line", {0x53, 0x60, 0x75}, 60, 8},
        {"pale caution orange", {0xF5, 0xC7, 0x88}, 222, 7},
        {"pale accent blue", {0x9D, 0xDC, 0xF6}, 153, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearestPalette256(c.color), c.of256) << c.name;
        EXPECT_EQ(nearestBasic16(c.color), c.of16) << c.name;
    }
}

TEST(StyleSequence, CarriesBoldAndBothColoursAtTheDepth) {
    constexpr rgb ink{0x04, 0x04, 0x06};
    constexpr rgb badge{0xDE, 0xF1, 0x35};
    constexpr rgb line{0x53, 0x60, 0x75};
    constexpr rgb canvas{0x11, 0x15, 0x1C};
    const struct {
        colorDepth depth;
        rgb fg;
        rgb bg;
        bool bold;
        std::string_view sequence;
    } cases[] = {
        {colorDepth::trueColor, ink, badge, true, "\x1b[1;38;2;4;4;6;48;2;222;241;53m"},
        {colorDepth::palette256, ink, badge, true, "\x1b[1;38;5;232;48;5;191m"},
        {colorDepth::basic16, ink, badge, true, "\x1b[1;30;103m"},
        {colorDepth::trueColor, line, canvas, false, "\x1b[38;2;83;96;117;48;2;17;21;28m"},
        {colorDepth::palette256, line, canvas, false, "\x1b[38;5;60;48;5;233m"},
        // Bright colours take the 90s and 100s.
        {colorDepth::basic16, line, canvas, false, "\x1b[90;40m"},
        {colorDepth::basic16, canvas, line, false, "\x1b[30;100m"},
    };
    for (const auto& c : cases) EXPECT_EQ(styleSequence(c.depth, c.fg, c.bg, c.bold), c.sequence);
}

}  // namespace
}  // namespace brevanta::support
