#include <gtest/gtest.h>

#include "live/browser/odds_lines_cells.hpp"
#include "odds_rows.hpp"

namespace brevanta::live {
namespace {

// The rows and helpers of odds_rows.hpp.
using namespace testing;

struct cellCase {
    std::string_view text;
    int width;
    std::string column;
    std::string right;
};

TEST(OddsCells, ColumnsAreSafeCutAndPadded) {
    const cellCase cases[] = {
        {"Arsenal", 10, "Arsenal   ", "   Arsenal"},
        {"Arsenal", 7, "Arsenal", "Arsenal"},
        {"Arsenal", 5, "Arse…", "Arse…"},
        {"Arsenal", 1, "…", "…"},
        // A column never shrinks below one cell; a right-aligned cell does.
        {"Arsenal", 0, "…", ""},
        {"Arsenal", -3, "…", ""},
        {"", 3, "   ", "   "},
        {"\x1b[31mRed\x1b[0m", 12, "[31mRed [0m ", " [31mRed [0m"},
        {"  padded\t", 8, "padded  ", "  padded"},
        {"日本語", 5, "日本…", "日本…"},
        {"1.5 · 3s", 9, "1.5 · 3s ", " 1.5 · 3s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.width));
        EXPECT_EQ(oddsColumn(c.text, c.width), c.column);
        EXPECT_EQ(oddsRight(c.text, c.width), c.right);
    }
}

struct priceRowCase {
    int width;
    std::string_view left;
    std::string_view price;
    std::string_view age;
    std::string expected;
};

TEST(OddsCells, PriceRowFollowsTheWidth) {
    const priceRowCase cases[] = {
        // Three columns from 45 cells: price column 2W/5 within 13..26, age 8.
        {45, "SELECTION", "PRICE", "AGE", L("SELECTION", 15) + "  " + R("PRICE", 18) + "  " + R("AGE", 8)},
        {45, "Arsenal", "2.5 dec", "45s", L("Arsenal", 15) + "  " + R("2.5 dec", 18) + "  " + R("45s", 8)},
        {45, "Chelsea", "expired", "", L("Chelsea", 15) + "  " + R("expired", 18) + "  " + R("", 8)},
        {45, "A selection name that is long", "2.5 dec", "2m5s", "A selection na…  " + R("2.5 dec", 18) + "  " + R("2m5s", 8)},
        {100, "SELECTION", "PRICE", "AGE", L("SELECTION", 62) + "  " + R("PRICE", 26) + "  " + R("AGE", 8)},
        {100, "Over · over", "1.91 dec", "1h0m5s", L("Over · over", 62) + "  " + R("1.91 dec", 26) + "  " + R("1h0m5s", 8)},
        // Two columns below 45: the header loses its age, a price keeps its age where it fits.
        {44, "SELECTION", "PRICE", "AGE", L("SELECTION", 25) + "  " + R("PRICE", 17)},
        {44, "Arsenal", "2.5 dec", "45s", L("Arsenal", 25) + "  " + R("2.5 dec · 45s", 17)},
        {44, "Arsenal", "2.5 dec", "", L("Arsenal", 25) + "  " + R("2.5 dec", 17)},
        {36, "Arsenal", "2.5 dec", "45s", L("Arsenal", 20) + "  " + R("2.5 dec · 45s", 14)},
        {36, "Arsenal", "2.5 dec", "1h10m45s", L("Arsenal", 20) + "  " + R("2.5 dec", 14)},
        {35, "SELECTION", "PRICE", "AGE", L("SELECTION", 19) + "  " + R("PRICE", 14)},
        {35, "Arsenal", "2.5 dec", "45s", L("Arsenal", 19) + "  " + R("2.5 dec · 45s", 14)},
        // Below 25 the price column is min(W - 3, max(13, the price's width)).
        {20, "Arsenal", "2.5 dec", "45s", "Arse…  2.5 dec · 45s"},
        {20, "Arsenal", "1000.123456 dec", "45s", "Ar…  1000.123456 dec"},
        {20, "Arsenal", "12345678.12345678 dec", "45s", "…  12345678.1234567…"},
        {20, "Draw", "suspended", "", "Draw   " + R("suspended", 13)},
        // Narrower than any column: the parts overflow and the screen line cuts them.
        {4, "Arsenal", "2.5 dec", "", "…  …"},
        {1, "Arsenal", "2.5 dec", "", "…  …"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " / " + std::string(c.price) + " at " + std::to_string(c.width));
        const auto got = oddsPriceRow(c.left, c.price, c.age, c.width);
        EXPECT_EQ(got, c.expected);
        if (c.width >= 20) {
            EXPECT_EQ(support::displayWidth(got), c.width);
        }
    }
}

TEST(OddsCells, PriceRowMeasuresThePriceAsShown) {
    // The escape byte becomes a visible space, so the price is wider than it measures raw.
    const auto got = oddsPriceRow("Home", "\x1b[1m2.5 dec", "45s", 20);
    EXPECT_EQ(got, "Home      [1m2.5 dec");
    EXPECT_EQ(support::displayWidth(got), 20);
}

}  // namespace
}  // namespace brevanta::live
