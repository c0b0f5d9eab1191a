/*
 * Checks the last step from odds lines to the screen: renderOddsLines takes the list, a width, a
 * height and a first line, and returns one painted string per screen row. It keeps the window
 * inside the list, indents the text by three cells, makes it terminal safe, and cuts or pads it to
 * the width. The kind of a line picks its colours and weight. The plain style keeps windows and
 * text easy to compare, while the colored one pins the exact escape sequences.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "live/browser/odds_lines.hpp"
#include "live/browser/odds_lines_render.hpp"
#include "odds_rows.hpp"
#include "support/text_style.hpp"

namespace brevanta::live {
namespace {

// The rows and helpers of odds_rows.hpp.
using namespace testing;
namespace palette = console::palette;

const console::screenStyle plain{};
const console::screenStyle colored{true, false, support::colorDepth::trueColor};

std::vector<oddsLine> numbered(int count) {
    std::vector<oddsLine> lines;
    for (int i = 0; i < count; ++i) lines.push_back({"line " + std::to_string(i), oddsLineRow});
    return lines;
}

struct windowCase {
    int height;
    int first;
    std::vector<std::string> expected;
};

TEST(RenderOddsLines, ShowsAWindowKeptWithinTheList) {
    const auto lines = numbered(10);
    const auto shown = [](int n) { return L("   line " + std::to_string(n), 12); };
    const std::string blank(12, ' ');
    const windowCase cases[] = {
        {4, 0, {shown(0), shown(1), shown(2), shown(3)}},
        {4, 3, {shown(3), shown(4), shown(5), shown(6)}},
        {4, 6, {shown(6), shown(7), shown(8), shown(9)}},
        // Past the end: the last full window.
        {4, 8, {shown(6), shown(7), shown(8), shown(9)}},
        {4, 1000, {shown(6), shown(7), shown(8), shown(9)}},
        {4, -2, {shown(0), shown(1), shown(2), shown(3)}},
        // Taller than the list: every line, then blank lines.
        {12,
         5,
         {shown(0), shown(1), shown(2), shown(3), shown(4), shown(5), shown(6), shown(7), shown(8), shown(9), blank, blank}},
        {1, 9, {shown(9)}},
        {0, 0, {}},
        {-1, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " from " + std::to_string(c.first));
        EXPECT_EQ(renderOddsLines(plain, lines, 12, c.height, c.first), c.expected);
    }
    EXPECT_EQ(renderOddsLines(plain, {}, 5, 2, 0), (std::vector<std::string>{"     ", "     "}));
}

// The padding lies between the style sequence and the reset, so the background colour fills the
// full width, even behind a short or empty text.
std::string styled(std::string_view text, int width, support::rgb fg, support::rgb bg, bool bold) {
    return support::styleSequence(support::colorDepth::trueColor, fg, bg, bold) + L(text, width) +
           std::string(support::resetStyle);
}

TEST(RenderOddsLines, PaintsByKindAndStripesRowsByPlace) {
    const std::vector<oddsLine> lines = {
        {"SELECTION", oddsLineHeader}, {"Match winner", oddsLineMarket}, {"Arsenal", oddsLineRow}, {"Chelsea", oddsLineRow},
        {"Draw", oddsLineRow},
    };
    const auto header = styled("   SELECTION", 20, palette::muted, palette::canvas, true);
    const auto market = styled("   Match winner", 20, palette::accent, palette::panel, true);
    const auto even = [](std::string_view t) {
        return styled(std::string("   ") + std::string(t), 20, palette::ink, palette::panel, false);
    };
    const auto odd = [](std::string_view t) {
        return styled(std::string("   ") + std::string(t), 20, palette::ink, palette::canvas, false);
    };
    const auto blank = styled("", 20, palette::ink, palette::canvas, false);

    // Arsenal, Chelsea and Draw stand at indexes 2, 3 and 4 and get panel, canvas, panel. The
    // sixth screen row has no line, yet it is painted too, as ink on canvas.
    EXPECT_EQ(renderOddsLines(colored, lines, 20, 6, 0),
              (std::vector<std::string>{header, market, even("Arsenal"), odd("Chelsea"), even("Draw"), blank}));
    // Scrolling keeps each row's stripe: it belongs to the row's place in the list.
    EXPECT_EQ(renderOddsLines(colored, lines, 20, 2, 3), (std::vector<std::string>{odd("Chelsea"), even("Draw")}));
    // A list that starts at the window counts its stripes from there.
    EXPECT_EQ(renderOddsLines(colored, std::span(lines).subspan(3), 20, 2, 0),
              (std::vector<std::string>{even("Chelsea"), odd("Draw")}));
}

// The escape byte turns into a space, while the trailing line break and the leading direction
// override leave no cell behind; a space for the override would push Away one cell to the right.
TEST(RenderOddsLines, LineTextIsMadeTerminalSafe) {
    const std::vector<oddsLine> lines = {{"Home\x1b[2J\r\n", oddsLineMarket}, {"\u202eAway", oddsLineRow}};
    EXPECT_EQ(renderOddsLines(plain, lines, 14, 2, 0), (std::vector<std::string>{L("   Home [2J", 14), L("   Away", 14)}));
}

TEST(RenderOddsLines, EveryLineIsExactlyTheWidth) {
    std::vector<cli::oddsRow> rows;
    rows.push_back(row({.selection = "Arsenal"}));
    rows.push_back(row({.market = "広いマーケット名", .selection = "日本代表チーム"}));
    rows.push_back(contract("k1:yes:bid:0", "bid:0", "0.42"));
    rows.push_back(contract("k1:no:ask:2", "ask:2", "0.61"));
    for (const int width : {1, 2, 7, 20, 35, 36, 44, 45, 80, 200, 500}) {
        // Six cells less leave room for the three-cell indent and as much on the right; max keeps
        // the width at 1 or more for screens of 1, 2 and 7. Lines that overflow such widths must
        // be cut by the renderer, even where a two-cell character meets the edge.
        const auto lines = oddsLines(rows, std::max(width - 6, 1), now);
        for (const int height : {1, 3, 9, 24, 200}) {
            for (const auto& style : {plain, colored}) {
                const auto painted = renderOddsLines(style, lines, width, height, 2);
                ASSERT_EQ(painted.size(), static_cast<std::size_t>(height));
                for (const auto& line : painted) EXPECT_EQ(support::displayWidth(line), width) << width << "x" << height;
            }
        }
    }
}

}  // namespace
}  // namespace brevanta::live
