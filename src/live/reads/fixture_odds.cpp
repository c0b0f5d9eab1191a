/*
 * Reads one page of odds for a known fixture, or resolves a reference to its current fixture row.
 * Both check the reply against what was asked before handing out rows, and return the page text
 * with them because the rows borrow from it. Callers that already hold a credential pass it in,
 * while currentFixtureOdds obtains one first and then takes the same path.
 */
#include "live/reads/fixture_odds.hpp"

#include <algorithm>

#include "cli/api/api.hpp"
#include "cli/api/page_read.hpp"
#include "cli/auth/credentials.hpp"
#include "live/reads/delivered_failure.hpp"
#include "live/reads/fixture_pages.hpp"

namespace brevanta::live {
namespace {

// Rows without a market or selection id are refused too, even when they name the right fixture.
bool belongs(const cli::oddsRow& row, const cli::fixtureRow& fixture) {
    return row.FixtureRef == fixture.Ref && row.Bookmaker == fixture.Bookmaker && row.Sport == fixture.Sport &&
           row.FixtureID == fixture.ID && !row.MarketID.empty() && !row.SelectionID.empty();
}

}  // namespace

support::result<oddsUpdate> readFixtureOdds(const cli::app& a, const support::contextRef& ctx, std::int64_t limit,
                                            const cli::fixtureRow& fixture, const cli::requestCredential& credential) {
    // The reference names the fixture to the service; the id only checks the rows.
    const cli::queryParameters query{{"bookmakers", {std::string(fixture.Bookmaker)}},
                                     {"sport", {std::string(fixture.Sport)}},
                                     {"fixture", {std::string(fixture.Ref)}},
                                     {"limit", {std::to_string(limit)}}};
    auto response = cli::get(a, ctx, oddsPath, query, credential);
    if (!response) return std::unexpected(response.error());
    auto parsed = cli::parsePage<cli::oddsRow>(*response);
    // From here the answer has arrived, so a parse failure is reported as a delivered one, unlike
    // a failed request above.
    if (!parsed) return std::unexpected(deliveredFailure(parsed.error(), *response, credential));
    // A single foreign row discards the whole page. An empty page passes and gives an update
    // without rows.
    if (!std::ranges::all_of(parsed->Data, [&fixture](const cli::oddsRow& row) { return belongs(row, fixture); })) {
        return support::failure(std::string(oddsMismatchMessage));
    }
    oddsUpdate update;
    update.rows = std::move(parsed->Data);
    update.missing = std::move(parsed->Missing);
    // Absent metadata counts as no further page.
    update.more = parsed->Meta && !parsed->Meta->NextCursor.empty();
    update.state = odds_state::snapshot;
    // Ownership of the text moves along with the rows; without it their strings would dangle once
    // the parsed page is destroyed.
    update.text = std::move(parsed->text);
    return update;
}

support::result<oddsUpdate> currentFixtureOdds(const cli::app& a, const support::contextRef& ctx, std::int64_t limit,
                                               const cli::fixtureRow& fixture) {
    auto credential = cli::getCredential(a, ctx);
    if (!credential) return std::unexpected(credential.error());
    return readFixtureOdds(a, ctx, limit, fixture, *credential);
}

support::result<foundFixture> currentFixtureByRef(const cli::app& a, const support::contextRef& ctx, std::string_view sportID,
                                                  std::string_view ref, const cli::requestCredential& credential) {
    // No bookmaker: the reference may name a fixture at any of them.
    const cli::queryParameters query{{"fixture", {std::string(ref)}}, {"sport", {std::string(sportID)}}, {"limit", {"1"}}};
    auto response = cli::get(a, ctx, fixturesPath, query, credential);
    if (!response) return std::unexpected(response.error());
    auto parsed = cli::parsePage<cli::fixtureRow>(*response);
    // Zero rows, several rows and an unreadable page all mean that the reference names no single
    // current fixture.
    if (!parsed || parsed->Data.size() != 1) return support::failure(std::string(noCurrentFixtureMessage));
    const cli::fixtureRow& row = parsed->Data.front();
    // The row must repeat the reference and sport exactly. Its id and bookmaker were not known
    // beforehand, so they need only be present.
    if (row.Ref != ref || row.ID.empty() || row.Sport != sportID || row.Bookmaker.empty()) {
        return support::failure(std::string(noCurrentFixtureMessage));
    }
    // The row is copied while its text pointer is moved, so the borrowed strings stay valid in the
    // returned pair.
    return foundFixture{row, std::move(parsed->text)};
}

}  // namespace brevanta::live
