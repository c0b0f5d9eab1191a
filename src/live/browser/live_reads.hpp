// The reads a browser starts, as values: the service's reads in the program, reads the
// tests control in the tests, so that the state machine runs without a network. The
// timed refresh's wait is one of them, so that tests run it on a clock of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/api/account_records.hpp"
#include "cli/api/records.hpp"
#include "cli/app/app.hpp"
#include "live/reads/compared_odds.hpp"
#include "live/reads/fixture_odds.hpp"
#include "live/reads/fixture_pages.hpp"
#include "live/reads/live_directory.hpp"
#include "live/stream/stream_session.hpp"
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
    std::function<support::result<oddsUpdate>(const cli::app&, const support::contextRef&, std::int64_t limit,
                                              const cli::fixtureRow& fixture)>
        odds;
    std::function<support::status(const cli::app&, const support::contextRef&, const oddsEmit& emit,
                                  const cli::fixtureRow& fixture, const cli::accessRecord& grants)>
        stream;
    // Waits the duration out unless the context ends first; true when it ended.
    std::function<bool(const support::contextRef&, std::chrono::steady_clock::duration)> wait;
    std::function<support::result<comparedOdds>(const cli::app&, const support::contextRef&, const cli::fixtureRow& watched,
                                                std::string_view otherRef, std::int64_t limit)>
        compare;
};

// loadLiveDirectory, loadFixturePage, checkBookCoverage, currentFixtureOdds,
// streamFixture and compareFixtureOdds of the service, and a wait on the context.
liveReads serviceReads();

}  // namespace brevanta::live
