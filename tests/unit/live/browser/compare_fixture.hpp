// The comparison stage inside a real console: a watched Pinnacle football match, and
// comparisons with sides the tests describe by their odds rows.
#pragma once

#include <string>
#include <vector>

#include "unit/live/browser/browser_fixture.hpp"
#include "unit/live/odds_rows.hpp"

namespace brevanta::live::testing {

struct compareFixture : browserFixture {
    explicit compareFixture(int width = 80, int height = 24, bool color = false) : browserFixture(width, height, color) {}

    // Watches the first of three Pinnacle football matches, as the odds stage leaves it,
    // and enters the comparison stage with an empty reference.
    liveBrowser& toCompare() {
        toMatches(texts.matches(0, 3));
        auto& b = browser();
        b.fixture = b.fixtures.rows.front();
        b.changeStage(liveStage::stageCompare);
        return b;
    }

    // The watched match at Pinnacle against the same match at `rightBook`.
    comparedOdds compared(std::vector<cli::oddsRow> leftRows, std::vector<cli::oddsRow> rightRows, bool verified = true,
                          std::string rightBook = "2") {
        comparedOdds c;
        c.left = texts.match(0, "Home 0", "Away 0", 60);
        c.right = texts.match(100, "Home 0", "Away 0", 60, "Premier League", std::move(rightBook));
        c.leftOdds = oddsUpdate{.rows = std::move(leftRows), .state = "REST SNAPSHOT"};
        c.rightOdds = oddsUpdate{.rows = std::move(rightRows), .state = "REST SNAPSHOT"};
        c.verified = verified;
        return c;
    }

    // `count` priced selections of one market: with its column header and its market
    // heading, count + 2 odds lines on any pane from 36 cells.
    std::vector<cli::oddsRow> selections(int count) {
        std::vector<cli::oddsRow> rows;
        for (int i = 0; i < count; ++i) rows.push_back(row({.selection = texts.keep("Selection " + std::to_string(i + 1))}));
        return rows;
    }

    // Enters `ref`, reads the comparison `c` and applies it.
    void compare(comparedOdds c, std::string_view ref = "c1_other") {
        script->comparisons.push_back(std::move(c));
        paste(std::string(ref));
        act("enter");
        finish();
    }
};

}  // namespace brevanta::live::testing
