// One match at two bookmakers: both fixtures looked up again by reference, checked to be
// at different bookmakers and, where the service has vouched for both, to be the same
// event, then both sides' current odds read at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "cli/api/records.hpp"
#include "cli/app/app.hpp"
#include "live/reads/fixture_odds.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace brevanta::live {

struct comparedOdds {
    // The watched fixture as looked up now, at its own bookmaker.
    cli::fixtureRow left;
    // The fixture of the pasted reference.
    cli::fixtureRow right;
    oddsUpdate leftOdds;
    oddsUpdate rightOdds;
    // Both fixtures carry matching verified links, and every odds row carried them too.
    bool verified = false;
    // The page texts `left` and `right` borrow.
    std::vector<std::shared_ptr<const cli::recordText>> texts;
};

inline constexpr std::string_view watchedLinkChangedMessage =
    "This fixture's verified link changed. Reload fixtures before comparing.";
inline constexpr std::string_view sameBookmakerMessage = "Choose a different bookmaker.";
inline constexpr std::string_view linksDifferMessage =
    "The reviewed fixture links differ. Choose the same fixture at another bookmaker.";
inline constexpr std::string_view unconfirmedLinkMessage = "The odds response could not confirm that reviewed fixture link.";

// Costs up to four reads: two lookups, then two odds pages of at most `limit` rows.
// On failure nothing of the comparison is returned.
support::result<comparedOdds> compareFixtureOdds(const cli::app& a, const support::contextRef& ctx,
                                                 const cli::fixtureRow& watched, std::string_view otherRef, std::int64_t limit);

}  // namespace brevanta::live
