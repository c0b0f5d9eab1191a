/*
 * Checks that a set of table rows gives back its cells in insertion order, whether the rows arrive
 * by braces, by push_back or by appending another set.
 */
#include <gtest/gtest.h>

#include "cli/output/view.hpp"

namespace brevanta::cli {
namespace {

// Copies the rows into nested vectors, so that one comparison covers row count, cell order and
// empty cells together.
std::vector<std::vector<std::string>> contents(const cellRows& rows) {
    std::vector<std::vector<std::string>> out;
    for (const auto& row : rows) out.push_back(row.strings());
    return out;
}

TEST(CellRows, RowsKeepTheirCellsInOrder) {
    cellRows rows = {{"a", "", "ccc"}, {"", ""}, {"é", "x\ty"}};
    EXPECT_EQ(rows.size(), 3U);
    EXPECT_EQ(contents(rows), (std::vector<std::vector<std::string>>{{"a", "", "ccc"}, {"", ""}, {"é", "x\ty"}}));
    EXPECT_EQ(rows[2][1], "x\ty");
    EXPECT_EQ(rows[1].size(), 2U);
    rows.push_back(std::vector<std::string>{"last"});
    EXPECT_EQ(rows[3][0], "last");
    rows.clear();
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(rows.begin(), rows.end());
}

TEST(CellRows, AppendedRowsFollowInOrderAcrossBlocks) {
    cellRows first;
    first.reserve(10, 2, 100);
    cellRows second = {{"c1", "c2"}, {"d1", "d2"}};
    cellRows third = {{"e1", "e2"}};
    first.append(std::move(second));  // into an empty, reserved set
    first.push_back({"after", "second"});
    // An empty set adds nothing, so the rows come to 2 + 1 + 0 + 1 + 1 = 5.
    first.append(cellRows{});
    first.append(std::move(third));
    first.push_back({"f1", "f2"});
    // append has to leave its source empty; std::move by itself is only a cast and empties
    // nothing.
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(first.size(), 5U);
    EXPECT_EQ(contents(first), (std::vector<std::vector<std::string>>{
                                   {"c1", "c2"}, {"d1", "d2"}, {"after", "second"}, {"e1", "e2"}, {"f1", "f2"}}));
    EXPECT_EQ(first[3][1], "e2");
    const cellRows same = {{"c1", "c2"}, {"d1", "d2"}, {"after", "second"}, {"e1", "e2"}, {"f1", "f2"}};
    EXPECT_TRUE(first == same) << "equality compares cells, not how they are stored";
    // Differs from first in the very last cell alone, "f" against "f2".
    const cellRows other = {{"c1", "c2"}, {"d1", "d2"}, {"after", "second"}, {"e1", "e2"}, {"f1", "f"}};
    EXPECT_FALSE(first == other);
}

}  // namespace
}  // namespace brevanta::cli
