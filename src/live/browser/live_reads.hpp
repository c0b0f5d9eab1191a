// The reads a browser starts, as values: the service's reads in the program, reads the
// tests control in the tests, so that the state machine runs without a network.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/api/records.hpp"
#include "cli/app/app.hpp"
#include "live/reads/compared_odds.hpp"
#include "live/reads/fixture_pages.hpp"
#include "live/reads/live_directory.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace brevanta::live {

struct liveReads {
    std::function<support::result<liveDirectory>(const cli::app&, const support::contextRef&)> directory;
    std::function<fixturePageResult(const cli::app&, const support::contextRef&, std::string_view bookID,
                                    std::string_view sportID, std::int64_t limit, const liveFixtures& current)>
        page;
    std::function<support::result<std::vector<cli::bookCoverage>>(const cli::app&, const support::contextRef&,
                                                                  std::string_view sportID, std::span<const std::string> bookIDs)>
        coverage;
    std::function<support::result<comparedOdds>(const cli::app&, const support::contextRef&, const cli::fixtureRow& watched,
                                                std::string_view otherRef, std::int64_t limit)>
        compare;
};

// loadLiveDirectory, loadFixturePage, checkBookCoverage and compareFixtureOdds of the service.
liveReads serviceReads();

}  // namespace brevanta::live
