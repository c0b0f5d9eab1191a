/*
 * Binds the reads a live browser starts to the service's functions, and its wait to the context.
 */
#include "live/browser/live_reads.hpp"

#include "live/reads/book_coverage.hpp"

namespace brevanta::live {

liveReads serviceReads() {
    // Filled by position, so the order must follow the members of liveReads, with the wait before
    // the comparison.
    return {loadLiveDirectory,
            loadFixturePage,
            checkBookCoverage,
            currentFixtureOdds,
            [](const cli::app& a, const support::contextRef& ctx, const oddsEmit& emit, const cli::fixtureRow& fixture,
               const cli::accessRecord& grants) { return streamFixture(a, ctx, emit, fixture, grants); },
            [](const support::contextRef& ctx, std::chrono::steady_clock::duration duration) { return ctx->waitFor(duration); },
            compareFixtureOdds};
}

}  // namespace brevanta::live
