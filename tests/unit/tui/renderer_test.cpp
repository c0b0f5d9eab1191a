/*
 * Exercises the renderer through two views of the same output: the raw bytes returned by render,
 * and the grid a virtualScreen shows after applying them. The renderer remembers the previous
 * frame, so many tests render twice on one object and judge the second result. A screen has to be
 * given the same width and height as the render calls, and the frames in order, because later
 * output holds just the differences. rowsWritten turns bytes into row numbers, which shows how
 * much was redrawn even when the picture would look right either way.
 */
#include "tui/renderer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/text.hpp"
#include "unit/tui/virtual_screen.hpp"

namespace brevanta::tui {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Cursor positionings in the output: one per written line.
std::vector<int> rowsWritten(std::string_view bytes) {
    std::vector<int> rows;
    // Resuming at + 2 steps past the introducer just found, so the same sequence isn't matched
    // twice.
    for (auto at = bytes.find("\x1b["); at != std::string_view::npos; at = bytes.find("\x1b[", at + 2)) {
        const auto end = bytes.find_first_not_of("0123456789", at + 2);
        // Only a move to column 1 counts: "\x1b[12;1H" yields 12, while "\x1b[2J" and
        // "\x1b[1;38;2m" fail the comparison because "J" or ";38" follows the digits.
        if (end != std::string_view::npos && bytes.substr(end, 3) == ";1H")
            rows.push_back(std::stoi(std::string(bytes.substr(at + 2, end - at - 2))));
    }
    return rows;
}

TEST(Renderer, FirstFrameClearsAndDrawsEveryLine) {
    renderer r;
    testing::virtualScreen screen(20, 4);
    const auto bytes = r.render("one\n\nthree", 20, 4);
    // The reset comes before the clear because many terminals fill erased cells with the current
    // background colour.
    EXPECT_TRUE(bytes.starts_with("\x1b[0m\x1b[2J"));
    EXPECT_EQ(rowsWritten(bytes), (std::vector<int>{1, 3}));  // the empty line needs nothing
    screen.apply(bytes);
    EXPECT_EQ(screen.rows(), (std::vector<std::string>{"one", "", "three", ""}));
}

TEST(Renderer, UnchangedFrameWritesNothing) {
    renderer r;
    // The first result is dropped; the call matters only for the frame it leaves behind in the
    // renderer.
    r.render("a\nb", 10, 3);
    EXPECT_EQ(r.render("a\nb", 10, 3), "");
}

TEST(Renderer, OnlyChangedLinesAreWritten) {
    renderer r;
    testing::virtualScreen screen(10, 5);
    screen.apply(r.render("a\nb\nc\nd", 10, 5));
    const auto bytes = r.render("a\nB\nc\nD", 10, 5);
    EXPECT_EQ(rowsWritten(bytes), (std::vector<int>{2, 4}));
    EXPECT_THAT(bytes, Not(HasSubstr("\x1b[2J")));
    screen.apply(bytes);
    EXPECT_EQ(screen.rows(), (std::vector<std::string>{"a", "B", "c", "D", ""}));
}

TEST(Renderer, LinesThatGoAwayAreErased) {
    renderer r;
    testing::virtualScreen screen(10, 4);
    screen.apply(r.render("a\nb\nc", 10, 4));
    const auto bytes = r.render("a", 10, 4);
    // Rows 2 and 3 are visited although the new frame has no text there, since the old "b" and "c"
    // must go. Row 4 was blank in both frames and stays untouched.
    EXPECT_EQ(rowsWritten(bytes), (std::vector<int>{2, 3}));
    screen.apply(bytes);
    EXPECT_EQ(screen.rows(), (std::vector<std::string>{"a", "", "", ""}));
}

TEST(Renderer, ShorterLineLeavesNothingOfTheLongerOne) {
    renderer r;
    testing::virtualScreen screen(10, 1);
    screen.apply(r.render("abcdefghij", 10, 1));  // fills the last column
    // Without an erase the grid would read "xycdefghij", as two letters overwrite just two cells.
    screen.apply(r.render("xy", 10, 1));
    EXPECT_EQ(screen.rows(), std::vector<std::string>{"xy"});
}

TEST(Renderer, WrittenLinesEndWithAStyleReset) {
    renderer r;
    const std::string styled = "\x1b[1;38;2;224;243;91;48;2;48;57;36mbold colour";
    const auto bytes = r.render(styled + "\nplain", 40, 3);
    // Checked on the bytes because virtualScreen ignores styling. The reset keeps the bold and
    // colours of row 1 from running into "plain".
    EXPECT_THAT(bytes, HasSubstr("\x1b[1;1H" + styled + "\x1b[0m"));
    EXPECT_THAT(bytes, HasSubstr("\x1b[2;1Hplain\x1b[0m"));
}

// The width is in terminal cells, not bytes, and shown is the text left in the grid, without
// escape sequences or trailing blanks. what appears only in the failure message.
struct cutCase {
    const char* what;
    std::string line;
    int width;
    std::string shown;
};

class RendererCuts : public ::testing::TestWithParam<cutCase> {};

TEST_P(RendererCuts, LinesToTheWidth) {
    const auto& c = GetParam();
    renderer r;
    testing::virtualScreen screen(c.width, 1);
    const auto bytes = r.render(c.line, c.width, 1);
    screen.apply(bytes);  // throws when anything passes the right edge
    EXPECT_EQ(screen.rows(), std::vector<std::string>{c.shown}) << c.what;
    // At most, not equal: "ab界cd" at width 3 shows "ab", because the wide character needs cells 3
    // and 4.
    EXPECT_LE(support::displayWidth(screen.rows()[0]), c.width);
}

INSTANTIATE_TEST_SUITE_P(Widths, RendererCuts,
                         ::testing::Values(cutCase{"ASCII", "abcdefgh", 5, "abcde"}, cutCase{"fits exactly", "abcde", 5, "abcde"},
                                           cutCase{"wide character that would straddle the edge is left out", "ab界cd", 3, "ab"},
                                           cutCase{"wide characters that fit", "界界x", 4, "界界"},
                                           cutCase{"escape sequences take no cells", "\x1b[38;2;1;2;3mabc\x1b[0mdef", 4, "abcd"},
                                           cutCase{"combining mark stays with its letter", "e\xcc\x81tude", 2, "e\xcc\x81t"}));

TEST(Renderer, LinesBeyondTheHeightAreCut) {
    renderer r;
    testing::virtualScreen screen(5, 2);
    const auto bytes = r.render("1\n2\n3\n4", 5, 2);
    EXPECT_EQ(rowsWritten(bytes), (std::vector<int>{1, 2}));
    screen.apply(bytes);
    EXPECT_EQ(screen.rows(), (std::vector<std::string>{"1", "2"}));
}

TEST(Renderer, ResizeForcesAFullRedraw) {
    renderer r;
    r.render("a\nb", 10, 3);
    // Text and height are the same, so the width change alone must cause the redraw; otherwise the
    // result would be empty.
    const auto bytes = r.render("a\nb", 12, 3);
    EXPECT_TRUE(bytes.starts_with("\x1b[0m\x1b[2J"));
    EXPECT_EQ(rowsWritten(bytes), (std::vector<int>{1, 2}));
}

TEST(Renderer, InvalidateForcesAFullRedraw) {
    renderer r;
    r.render("a\nb", 10, 3);
    // Same text and size would give an empty result, so what follows can only come from this call.
    r.invalidate();
    const auto bytes = r.render("a\nb", 10, 3);
    EXPECT_TRUE(bytes.starts_with("\x1b[0m\x1b[2J"));
    EXPECT_EQ(rowsWritten(bytes), (std::vector<int>{1, 2}));
}

TEST(Renderer, CarriageReturnBeforeLineFeedIsNotWritten) {
    renderer r;
    testing::virtualScreen screen(5, 2);
    const auto bytes = r.render("ab\r\ncd", 5, 2);
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    screen.apply(bytes);
    EXPECT_EQ(screen.rows(), (std::vector<std::string>{"ab", "cd"}));
}

}  // namespace
}  // namespace brevanta::tui
