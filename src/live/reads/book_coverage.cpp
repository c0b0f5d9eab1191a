/*
 * Asks for a page of one fixture and uses only the coverage list in its metadata. A reply passes
 * when it has as many entries as bookmakers asked and each entry is in scope and unrepeated. The
 * accepted entries are then ranked by fixture count.
 */
#include "live/reads/book_coverage.hpp"

#include <algorithm>
#include <set>

#include "cli/api/api.hpp"
#include "cli/api/page_read.hpp"
#include "cli/auth/credentials.hpp"
#include "live/reads/fixture_pages.hpp"

namespace brevanta::live {
namespace {

bool knownStatus(std::string_view status) {
    return status == "available" || status == "no_current_coverage" || status == "unavailable";
}

std::string joined(std::span<const std::string> ids) {
    std::string text;
    for (const auto& id : ids) {
        if (!text.empty()) text += ',';
        text += id;
    }
    return text;
}

}  // namespace

// The ids must be distinct: asking for a,a needs two entries, yet the second a would be refused as
// a repeat.
support::result<std::vector<cli::bookCoverage>> checkBookCoverage(const cli::app& a, const support::contextRef& ctx,
                                                                  std::string_view sportID,
                                                                  std::span<const std::string> bookIDs) {
    auto credential = cli::getCredential(a, ctx);
    if (!credential) return std::unexpected(credential.error());
    const cli::queryParameters query{{"sport", {std::string(sportID)}}, {"bookmakers", {joined(bookIDs)}}, {"limit", {"1"}}};
    auto response = cli::get(a, ctx, fixturesPath, query, *credential);
    if (!response) return std::unexpected(response.error());

    auto parsed = cli::parsePage<cli::fixtureRow>(*response);
    // An unreadable page, absent metadata and a wrong count end in the same failure. The count
    // alone does not prove coverage; the loop below does the rest.
    if (!parsed || !parsed->Meta || parsed->Meta->Bookmakers.size() != bookIDs.size()) {
        return support::failure(std::string(incompleteCoverageMessage));
    }
    std::vector<cli::bookCoverage> entries = std::move(parsed->Meta->Bookmakers);
    std::set<std::string_view, std::less<>> seen;
    for (const auto& entry : entries) {
        const bool asked = std::ranges::find(bookIDs, entry.Book) != bookIDs.end();
        // With equal counts, refusing strangers and repeats leaves no room for a gap: for a,b the
        // reply a,a has the right size but fails on its second entry.
        if (!asked || entry.Sport != sportID || entry.Fixtures < 0 || !knownStatus(entry.Status) ||
            !seen.insert(entry.Book).second) {
            return support::failure(std::string(coverageScopeMessage));
        }
    }
    std::ranges::stable_sort(entries, std::ranges::greater{}, &cli::bookCoverage::Fixtures);
    return entries;
}

}  // namespace brevanta::live
