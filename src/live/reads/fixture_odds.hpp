// Every odds delivery as the live browser receives it, whatever its source (a REST read,
// a timed refresh or the stream's board), the REST reads of one fixture's odds, and the
// lookup of a current fixture by its reference.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/api/records.hpp"
#include "cli/api/request_credential.hpp"
#include "cli/app/app.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace brevanta::live {

namespace odds_state {
inline constexpr std::string_view connecting = "CONNECTING";
inline constexpr std::string_view snapshot = "REST SNAPSHOT";
inline constexpr std::string_view timedRefresh = "TIMED REST REFRESH";
inline constexpr std::string_view refreshComplete = "REFRESH COMPLETE";
inline constexpr std::string_view websocket = "WEBSOCKET";
inline constexpr std::string_view stopped = "STOPPED";
inline constexpr std::string_view unavailable = "UNAVAILABLE";
}  // namespace odds_state

struct oddsUpdate {
    std::vector<cli::oddsRow> rows;
    std::vector<cli::missingEntry> missing;
    // The REST page had a next page: the rows are only its first page.
    bool more = false;
    std::string state;
    // For a timed refresh: reads still to come after this one.
    std::int64_t remaining = 0;
    // Keeps alive the text the rows borrow (a page's body, a board's quotes).
    std::shared_ptr<const void> text;
};

inline constexpr std::string_view oddsPath = "/v1/odds";
inline constexpr std::string_view oddsMismatchMessage = "Odds response did not match the selected bookmaker, sport and fixture.";
inline constexpr std::string_view noCurrentFixtureMessage = "No current fixture matched that reference.";

// One page of the fixture's odds (a next page is reported through `more`, never read),
// every row checked to belong to the fixture. `limit` is the workspace's page size.
support::result<oddsUpdate> readFixtureOdds(const cli::app& a, const support::contextRef& ctx, std::int64_t limit,
                                            const cli::fixtureRow& fixture, const cli::requestCredential& credential);

// readFixtureOdds with the credential of the active profile.
support::result<oddsUpdate> currentFixtureOdds(const cli::app& a, const support::contextRef& ctx, std::int64_t limit,
                                               const cli::fixtureRow& fixture);

// A fixture found by its reference, with the page text its strings borrow.
struct foundFixture {
    cli::fixtureRow row;
    std::shared_ptr<const cli::recordText> text;
};

// The one current fixture of the sport with this reference, at any bookmaker.
support::result<foundFixture> currentFixtureByRef(const cli::app& a, const support::contextRef& ctx, std::string_view sportID,
                                                  std::string_view ref, const cli::requestCredential& credential);

}  // namespace brevanta::live
