// Pages of upcoming fixtures of one bookmaker and sport for the live browser, appended to
// the list it holds, with the continuation chain and the page's scope checked.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/api/records.hpp"
#include "cli/app/app.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace brevanta::live {

struct liveFixtures {
    std::vector<cli::fixtureRow> rows;
    // The continuation of the next page; empty at the end.
    std::string cursor;
    // Continuations already used in this traversal, oldest first.
    std::vector<std::string> previousCursors;
    // Coverage gaps reported with the latest page.
    std::vector<cli::missingEntry> missing;
    // The page texts the rows borrow their strings from, one per page read: a row stays
    // valid while this list (or a copy of it) lives.
    std::vector<std::shared_ptr<const cli::recordText>> texts;
};

// A read's outcome: the value the browser stores either way, and the error if any.
struct fixturePageResult {
    liveFixtures fixtures;
    std::optional<support::error> err;
};

inline constexpr std::string_view fixturesPath = "/v1/fixtures";
inline constexpr std::size_t fixtureCursorLimit = 8192;

inline constexpr std::string_view invalidContinuationMessage =
    "Fixture continuation was invalid. Reload the list to start a new traversal.";
inline constexpr std::string_view changedDuringPaginationMessage =
    "Fixtures changed during pagination. Press r to reload the list.";
inline constexpr std::string_view oversizedPageMessage = "Fixture page exceeded the requested size.";
inline constexpr std::string_view fixtureScopeMessage =
    "Fixture scope changed or repeated. Reload the list before selecting a match.";

// At most 8192 bytes, terminal-safe, and not used before.
bool validFixtureCursor(std::string_view cursor, std::span<const std::string> used);

// The next page appended to `current` (never changed itself). On failure the value is
// either `current` unchanged or emptied, as the failure demands.
fixturePageResult loadFixturePage(const cli::app& a, const support::contextRef& ctx, std::string_view bookID,
                                  std::string_view sportID, std::int64_t limit, const liveFixtures& current);

}  // namespace brevanta::live
