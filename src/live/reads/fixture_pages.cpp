/*
 * Extends a fixture list by one page, building a new list and leaving the caller's alone. The held
 * cursor is checked, sent and recorded as used; the reply must then pass the size, cursor and
 * scope checks before its rows are appended. Failures that leave the traversal usable return the
 * current list, while those that break it return an empty one, so the user has to start again.
 */
#include "live/reads/fixture_pages.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "cli/api/api.hpp"
#include "cli/api/page_read.hpp"
#include "cli/api/problem.hpp"
#include "cli/auth/credentials.hpp"
#include "live/reads/delivered_failure.hpp"
#include "support/text.hpp"

namespace brevanta::live {
namespace {

fixturePageResult failed(liveFixtures value, std::string_view message) {
    return {std::move(value), support::newError(std::string(message))};
}

// Every new row has an id and a reference, is of the bookmaker and sport asked, and
// names a fixture that neither the list nor the page named before.
bool inScope(std::span<const cli::fixtureRow> held, std::span<const cli::fixtureRow> added, std::string_view bookID,
             std::string_view sportID) {
    // Held references go in first, so one set catches repeats across pages and within the page:
    // with a,b held, a page of b,c is refused at b.
    std::set<std::string_view, std::less<>> seen;
    for (const auto& row : held) seen.insert(row.Ref);
    for (const auto& row : added) {
        if (row.ID.empty() || row.Ref.empty() || row.Bookmaker != bookID || row.Sport != sportID) return false;
        if (!seen.insert(row.Ref).second) return false;
    }
    return true;
}

}  // namespace

bool validFixtureCursor(std::string_view cursor, std::span<const std::string> used) {
    // The used list stops loops: after A and B, a reply that leads back to A is refused. Text that
    // terminal cleaning would alter is rejected, not repaired, since a changed cursor would no
    // longer be the service's own.
    return cursor.size() <= fixtureCursorLimit && support::terminalText(cursor) == cursor &&
           std::ranges::find(used, cursor) == used.end();
}

fixturePageResult loadFixturePage(const cli::app& a, const support::contextRef& ctx, std::string_view bookID,
                                  std::string_view sportID, std::int64_t limit, const liveFixtures& current) {
    auto credential = cli::getCredential(a, ctx);
    if (!credential) return {current, credential.error()};

    cli::queryParameters query{
        {"bookmakers", {std::string(bookID)}}, {"sport", {std::string(sportID)}}, {"limit", {std::to_string(limit)}}};
    // A fresh list: the value the caller holds is never changed.
    std::vector<std::string> used = current.previousCursors;
    // An empty cursor requests the first page. On a list already at its end this fetches the first
    // page again, and rows still held are then refused as repeats.
    if (!current.cursor.empty()) {
        if (!validFixtureCursor(current.cursor, current.previousCursors)) return failed({}, invalidContinuationMessage);
        query.insert_or_assign("cursor", std::vector<std::string>{current.cursor});
        // Recorded before the reply is examined, so a page naming its own cursor as the next one
        // is refused.
        used.push_back(current.cursor);
    }

    auto response = cli::get(a, ctx, fixturesPath, query, *credential);
    if (!response) {
        // Status 409 empties the list because its pages no longer fit together. Other request
        // errors keep the list and its cursor, so the same page can be asked for again.
        if (const auto* p = response.error().find<cli::problem>(); p != nullptr && p->Status == 409) {
            return failed({}, changedDuringPaginationMessage);
        }
        return {current, response.error()};
    }
    auto parsed = cli::parsePage<cli::fixtureRow>(*response);
    if (!parsed) return {current, deliveredFailure(parsed.error(), *response, *credential)};
    // The size is unsigned and the limit signed; std::cmp_greater compares their true values,
    // where a plain comparison would turn a negative limit into a huge one.
    if (std::cmp_greater(parsed->Data.size(), limit)) return failed({}, oversizedPageMessage);
    std::string next = parsed->Meta ? parsed->Meta->NextCursor : std::string();
    if (!next.empty() && !validFixtureCursor(next, used)) return failed({}, invalidContinuationMessage);
    if (!inScope(current.rows, parsed->Data, bookID, sportID)) return failed({}, fixtureScopeMessage);

    liveFixtures grown;
    grown.rows.reserve(current.rows.size() + parsed->Data.size());
    grown.rows.insert(grown.rows.end(), current.rows.begin(), current.rows.end());
    grown.rows.insert(grown.rows.end(), parsed->Data.begin(), parsed->Data.end());
    grown.cursor = std::move(next);
    grown.previousCursors = std::move(used);
    // Gaps are replaced by the new page's, whereas texts accumulate because the older rows still
    // borrow from theirs.
    grown.missing = std::move(parsed->Missing);
    grown.texts = current.texts;
    grown.texts.push_back(std::move(parsed->text));
    return {std::move(grown), std::nullopt};
}

}  // namespace brevanta::live
