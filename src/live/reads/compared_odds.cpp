/*
 * Runs in two parallel stages under one credential: both fixtures are looked up by reference, then
 * the odds of the rows found are read. The second stage starts only after the lookups agree with
 * the watched fixture, name different bookmakers and do not carry conflicting verified links. The
 * outcome of the link check also decides how strictly the odds rows are examined.
 */
#include "live/reads/compared_odds.hpp"

#include <algorithm>
#include <optional>

#include "cli/auth/credentials.hpp"
#include "live/reads/live_directory.hpp"

namespace brevanta::live {
namespace {

// The watched fixture is still the one that was listed: same bookmaker, same id, and the
// same verified link when it had one.
bool stillWatched(const cli::fixtureRow& now, const cli::fixtureRow& watched) {
    // A watched fixture without a verified link passes on bookmaker and id alone, as there is no
    // earlier link to hold it to.
    return now.Bookmaker == watched.Bookmaker && now.ID == watched.ID &&
           (!cli::verified(watched.Shared) || cli::matches(now.Shared, watched.Shared));
}

}  // namespace

support::result<comparedOdds> compareFixtureOdds(const cli::app& a, const support::contextRef& ctx,
                                                 const cli::fixtureRow& watched, std::string_view otherRef, std::int64_t limit) {
    auto credential = cli::getCredential(a, ctx);
    if (!credential) return std::unexpected(credential.error());

    std::optional<foundFixture> left;
    std::optional<foundFixture> right;
    // Each lookup fills its own slot, so no lock is needed. Success of both means that left and
    // right hold values, which the lines below rely on.
    auto lookups = parallelReads({
        [&]() -> support::status {
            auto found = currentFixtureByRef(a, ctx, watched.Sport, watched.Ref, *credential);
            if (!found) return std::unexpected(found.error());
            if (!stillWatched(found->row, watched)) return support::failure(std::string(watchedLinkChangedMessage));
            left = std::move(*found);
            return {};
        },
        [&]() -> support::status {
            auto found = currentFixtureByRef(a, ctx, watched.Sport, otherRef, *credential);
            if (!found) return std::unexpected(found.error());
            right = std::move(*found);
            return {};
        },
    });
    if (!lookups) return std::unexpected(lookups.error());

    if (left->row.Bookmaker == right->row.Bookmaker) return support::failure(std::string(sameBookmakerMessage));
    const bool bothVerified = cli::verified(left->row.Shared) && cli::verified(right->row.Shared);
    const bool verified = cli::matches(left->row.Shared, right->row.Shared);
    // Only two verified links that disagree stop the comparison. If either side is unverified it
    // goes on.
    if (bothVerified && !verified) return support::failure(std::string(linksDifferMessage));

    comparedOdds compared;
    const auto readSide = [&](const cli::fixtureRow& side, oddsUpdate& slot) -> support::status {
        auto update = readFixtureOdds(a, ctx, limit, side, *credential);
        if (!update) return std::unexpected(update.error());
        // One row with another link rejects that side's whole page. A page without rows passes,
        // and an unverified comparison skips this test.
        if (verified && !std::ranges::all_of(
                            update->rows, [&side](const cli::oddsRow& row) { return cli::matches(row.Shared, side.Shared); })) {
            return support::failure(std::string(unconfirmedLinkMessage));
        }
        slot = std::move(*update);
        return {};
    };
    auto reads = parallelReads({
        [&] { return readSide(left->row, compared.leftOdds); },
        [&] { return readSide(right->row, compared.rightOdds); },
    });
    if (!reads) return std::unexpected(reads.error());

    compared.left = left->row;
    compared.right = right->row;
    compared.verified = verified;
    // The rows copied above borrow their strings from these texts, so the texts must travel in the
    // same result.
    compared.texts = {std::move(left->text), std::move(right->text)};
    return compared;
}

}  // namespace brevanta::live
