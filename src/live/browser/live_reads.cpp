#include "live/browser/live_reads.hpp"

#include "live/reads/book_coverage.hpp"

namespace brevanta::live {

liveReads serviceReads() { return {loadLiveDirectory, loadFixturePage, checkBookCoverage, compareFixtureOdds}; }

}  // namespace brevanta::live
