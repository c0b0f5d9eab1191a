// A fixture row that carries its own text, for work that outlives the page the row was
// read from (a watch runs on after the match list that held the row is reloaded).
#pragma once

#include "cli/api/records.hpp"
#include "live/reads/fixture_odds.hpp"

namespace brevanta::live {

// A copy of every string of the row, kept alive by the result's text.
foundFixture ownedFixture(const cli::fixtureRow& row);

}  // namespace brevanta::live
