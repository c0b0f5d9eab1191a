/*
 * Pins the exact text of tables, TSV, rendered output and error lines, along with the exit code of
 * an error. A view of columns, rows, notes and footer goes to a writer directly or through render,
 * which picks the writer by resolvedFormat. Output collects in the streams of a testApp and is
 * compared as a whole in most cases. Width limits are taken from widthOf, so the tests for fitting
 * sit exactly on the boundary.
 */
#include <gtest/gtest.h>

#include "cli/api/error_output.hpp"
#include "cli/output/render.hpp"
#include "cli/output/table.hpp"
#include "cli/output/tsv.hpp"
#include "harness/test_app.hpp"

namespace brevanta::cli {
namespace {

using testing::testApp;

// The cells of a row follow the order of the columns. Note is optional and blank in both rows, and
// Extra has one value but is a wide column, so the two are hidden for different reasons.
view sampleView() {
    view v;
    v.title = "Odds";
    v.columns = {column{.name = "Fixture"}, column{.name = "Price", .right = true}, column{.name = "Note", .optional = true},
                 column{.name = "Extra", .wide = true}};
    v.rows = {{"Arsenal v Chelsea", "2.10", "", "x"}, {"Lyon v Nice", "11.5", "", ""}};
    return v;
}

// Clears the stream first, so one testApp can print several views in a row and each result stands
// alone.
std::string table(testApp& t, const view& v) {
    t.out->clear();
    EXPECT_TRUE(writeTable(t.a, v).has_value());
    return t.out->text();
}

TEST(Table, BoxedTableAlignsAndDropsEmptyOptionalColumns) {
    testApp t;
    // Extra is left out although its first row holds an x, because wide is off. The longest cell
    // has 17 characters, and a space on either side makes the 19 dashes of its border. Price is
    // aligned to the right.
    EXPECT_EQ(table(t, sampleView()),
              "Odds\n\n"
              "╭───────────────────┬───────╮\n"
              "│ Fixture           │ Price │\n"
              "├───────────────────┼───────┤\n"
              "│ Arsenal v Chelsea │  2.10 │\n"
              "│ Lyon v Nice       │  11.5 │\n"
              "╰───────────────────┴───────╯\n");
}

TEST(Table, WideShowsEveryColumnWithDashesForEmptyCells) {
    testApp t;
    t.a.wide = true;
    t.a.ascii = true;
    // Wide brings back the blank Note column as well. In ASCII mode the mark for an empty cell is
    // a hyphen instead of the long dash.
    EXPECT_EQ(table(t, sampleView()),
              "Odds\n\n"
              "+-------------------+-------+------+-------+\n"
              "| Fixture           | Price | Note | Extra |\n"
              "+-------------------+-------+------+-------+\n"
              "| Arsenal v Chelsea |  2.10 | -    | x     |\n"
              "| Lyon v Nice       |  11.5 | -    | -     |\n"
              "+-------------------+-------+------+-------+\n");
}

TEST(Table, ExactFitIsBoxedAndOneCellLessIsStacked) {
    view v = sampleView();
    v.title.clear();
    // The empty optional and the wide column are out: Fixture and Price remain.
    testApp fits;
    // One border, then the widest cell plus three for each column: 1 + 20 + 8 = 29.
    fits.a.width = widthOf({0, 1}, v);
    // Searching backwards from position 0 can match nowhere but at the start, so this tests for a
    // leading box corner. That is why the title was cleared.
    EXPECT_EQ(table(fits, v).rfind("╭", 0), 0U);
    testApp narrow;
    narrow.a.width = widthOf({0, 1}, v) - 1;
    // At 28 cells each record becomes lines of name and value, with a blank line between records.
    EXPECT_EQ(table(narrow, v), "Fixture  Arsenal v Chelsea\nPrice  2.10\n\nFixture  Lyon v Nice\nPrice  11.5\n");
}

TEST(Table, OptionalColumnsWithDataDropFromTheRightUntilTheTableFits) {
    view v;
    v.columns = {column{.name = "A"}, column{.name = "B", .optional = true}, column{.name = "C", .optional = true}};
    v.rows = {{"aaaa", "bbbb", "cccc"}};
    // Each column takes 4 + 3 cells, so three need 22, two need 15 and one needs 8. At 21 the
    // rightmost optional column goes, and at 14 the next one. A is not optional and stays even at
    // width 1.
    EXPECT_EQ(fitColumns({0, 1, 2}, widthOf({0, 1, 2}, v), v), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(fitColumns({0, 1, 2}, widthOf({0, 1, 2}, v) - 1, v), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(fitColumns({0, 1, 2}, widthOf({0, 1}, v) - 1, v), (std::vector<std::size_t>{0}));
    EXPECT_EQ(fitColumns({0, 1, 2}, 1, v), (std::vector<std::size_t>{0}));
}

TEST(Table, WideCharactersWidenTheirColumn) {
    view v;
    v.columns = {column{.name = "Team"}};
    v.rows = {{"東京"}, {"ab"}};
    testApp t;
    // The two characters of 東京 take four cells, as many as "Team", so no padding is added.
    // Counting characters or bytes would push the right border out of line.
    EXPECT_EQ(table(t, v), "╭──────╮\n│ Team │\n├──────┤\n│ 東京 │\n│ ab   │\n╰──────╯\n");
    v.rows = {{"東京東京"}};
    EXPECT_EQ(widthOf({0}, v), 1 + 8 + 3);
}

TEST(Table, UnsafeTextBecomesSpacesAndBlankCellsShowTheDash) {
    view v;
    // Nothing printable is left of this title, yet its line and the blank line after it are still
    // written.
    v.title = "\x1b\u202e\u2028\r";
    v.columns = {column{.name = "Name"}};
    // A cell is cleaned before it is tested for being blank and before it is measured. The escape
    // character turns into a space that is trimmed at the edge, while the one inside "a b" stays.
    v.rows = {{"   "}, {"\x1b[31mred"}, {"a\u202eb"}};
    testApp t;
    EXPECT_EQ(table(t, v), "\n\n╭─────────╮\n│ Name    │\n├─────────┤\n│ —       │\n│ [31mred │\n│ a b     │\n╰─────────╯\n");
}

TEST(Table, NoRowsPrintsTheEmptyTextThenNotesAndFooter) {
    view v;
    v.columns = {column{.name = "A"}};
    v.notes = {"note one"};
    v.footer = {"Next page: brevanta …"};
    testApp t;
    // Without rows the column headers are not printed. The blank line separates the empty text
    // from notes and footer, and it goes away when both are empty.
    EXPECT_EQ(table(t, v), "No records returned.\n\nnote one\nNext page: brevanta …\n");
    v.empty = "No fixtures match.";
    v.notes.clear();
    v.footer.clear();
    EXPECT_EQ(table(t, v), "No fixtures match.\n");
}

TEST(Table, ColouredHeadersOnlyWhenColourIsOn) {
    view v;
    v.columns = {column{.name = "A"}};
    v.rows = {{"x"}};
    testApp t;
    t.a.color = true;
    // The colour codes take no cells: the column is still one wide, and the reset comes before the
    // padding.
    EXPECT_EQ(table(t, v), "╭───╮\n│ \x1b[1;36mA\x1b[0m │\n├───┤\n│ x │\n╰───╯\n");
}

TEST(TSV, EscapesKeepEveryRecordOnOneLine) {
    // A backslash is doubled so that a real tab, written \t, cannot be confused with a backslash
    // and a t in the data. The byte \xff is not valid UTF-8 and becomes the replacement character
    // U+FFFD.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\tb", "a\\tb"},         {"a\nb", "a\\nb"},          {"a\rb", "a\\rb"},     {"a\\b", "a\\\\b"},
        {"\x1b[0m", "\\u001b[0m"}, {"x\u202ey", "x\\u202ey"},  {"\u2028", "\\u2028"}, {"\x7f", "\\u007f"},
        {"\xff", "\xef\xbf\xbd"},  {"Ünïcødé —", "Ünïcødé —"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(escapeTSV(in), out) << in;
}

TEST(TSV, HeaderAloneForNoRowsAndWideColumnsOnlyWithWide) {
    view v = sampleView();
    support::bufferStream out;
    ASSERT_TRUE(writeTSV(out, false, v).has_value());
    // Unlike the table, TSV keeps the blank Note column and leaves empty cells empty, so the
    // column count does not depend on the data.
    EXPECT_EQ(out.text(), "Fixture\tPrice\tNote\nArsenal v Chelsea\t2.10\t\nLyon v Nice\t11.5\t\n");
    out.clear();
    ASSERT_TRUE(writeTSV(out, true, v).has_value());
    // Compares the header line alone, cut at the first line break.
    EXPECT_EQ(out.text().substr(0, out.text().find('\n')), "Fixture\tPrice\tNote\tExtra");
    v.rows.clear();
    out.clear();
    ASSERT_TRUE(writeTSV(out, false, v).has_value());
    EXPECT_EQ(out.text(), "Fixture\tPrice\tNote\n");
}

TEST(Render, TsvFooterGoesToStandardError) {
    testApp t;
    t.a.resolvedFormat = outputFormat::tsv;
    view v = sampleView();
    v.footer = {"Next page: brevanta odds get --cursor 'a b'", "\x1b[31mred"};
    v.notes = {"not in tsv"};
    ASSERT_TRUE(render(t.a, support::json::node(), v).has_value());
    EXPECT_EQ(t.out->text().find("not in tsv"), std::string::npos);
    // The footer is kept apart from the records so that standard output holds nothing but TSV. It
    // is cleaned like a cell, and as this is an exact comparison, it also shows that the notes are
    // not sent here.
    EXPECT_EQ(t.err->text(), "Next page: brevanta odds get --cursor 'a b'\n[31mred\n");
}

TEST(Render, JsonOfARawDocumentIsCompactedAndNothingElse) {
    testApp t;
    t.a.resolvedFormat = outputFormat::json;
    const std::string body = "{ \"data\" : [ {\"name\": \"a  <b> & c\"} ],\n \"meta\": {} }";
    // The double space, the angle brackets and the ampersand inside the string stay as they are.
    // The title and rows of the view appear nowhere in the output.
    ASSERT_TRUE(render(t.a, rawDocument{body}, sampleView()).has_value());
    EXPECT_EQ(t.out->text(), "{\"data\":[{\"name\":\"a  <b> & c\"}],\"meta\":{}}\n");
    EXPECT_EQ(t.err->text(), "");
}

TEST(Render, WriteFailuresComeBack) {
    testApp t;
    t.a.resolvedFormat = outputFormat::table;
    // Replaces the output stream, so the error can come only from writing the table.
    t.a.out = std::make_shared<support::failingStream>();
    EXPECT_FALSE(render(t.a, support::json::node(), sampleView()).has_value());
}

TEST(Errors, ExitCodesFollowTheChain) {
    // Wrapping does not hide a code: the 3 of a command error and the 2 of invalid input come
    // through. Cancellation gives 130, while a deadline gets 6 like an ordinary error.
    EXPECT_EQ(exitCode(support::newError("x")), 6);
    EXPECT_EQ(exitCode(invalid("bad")), 2);
    EXPECT_EQ(exitCode(support::wrap(newCommandError(3, "declined"), "sign-in")), 3);
    EXPECT_EQ(exitCode(support::wrap(support::canceled(), "API request interrupted")), 130);
    EXPECT_EQ(exitCode(support::wrap(support::deadlineExceeded(), "API request failed or timed out")), 6);
    EXPECT_EQ(exitCode(support::wrap(invalid("x"), "y")), 2);
}

TEST(Errors, PlainErrorsAreWrittenAsOneCleanLine) {
    testApp t;
    ASSERT_TRUE(writeError(t.a, support::newError("  bad\x1b[2J\nthing\t ")).has_value());
    // Control characters become spaces, runs of spaces shrink to one and the ends are trimmed, so
    // the message fits on one line.
    EXPECT_EQ(t.err->text(), "bad [2J thing\n");
    t.err->clear();
    t.a.resolvedFormat = outputFormat::json;
    ASSERT_TRUE(writeError(t.a, support::newError("plain <b>")).has_value());
    // A plain error stays plain text even when the format is JSON, and its angle brackets are not
    // escaped.
    EXPECT_EQ(t.err->text(), "plain <b>\n");
}

}  // namespace
}  // namespace brevanta::cli
