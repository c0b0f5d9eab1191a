// The directory the live browser starts from: the bookmakers it may offer, the sports of
// each, the pairs that only list fixtures and the workspace's page capacity, read from the
// entitlements, the data-access report and the public catalogue at the same time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/api/account_records.hpp"
#include "cli/api/api.hpp"
#include "cli/app/app.hpp"
#include "live/reads/live_choice.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace brevanta::live {

struct liveDirectory {
    // Offered bookmakers in catalogue order: canonical id, catalogue name, region.
    std::vector<liveChoice> books;
    // For each offered bookmaker id, its published sports with delivery access.
    std::map<std::string, std::vector<liveChoice>, std::less<>> sports;
    // The catalogue's active, supported sports: id, name, status text.
    std::vector<liveChoice> publishedSports;
    std::map<std::string, std::int64_t, std::less<>> booksPerSport;
    // "book:sport" pairs granted only for fixture listings.
    std::map<std::string, bool, std::less<>> fixtureOnly;
    cli::accessRecord grants;
    std::int64_t purchased = 0;
    bool hasAccess = false;
};

// Runs every read at once, waits for all of them and returns the first failure in list
// order (not in time), or success.
support::status parallelReads(const std::vector<std::function<support::status()>>& reads);

// The three answers the directory is made of, and who asked for them.
struct directoryAnswers {
    const cli::apiResponse& entitlements;
    const cli::apiResponse& dataAccess;
    const cli::apiResponse& catalogue;
    // The credential is the service's own browser sign-in, whose answers may widen
    // access through the data-access report's headers.
    bool browserSignIn = false;
    support::timestamp now;
};

// The directory the answers describe, or why they describe none.
support::result<liveDirectory> readLiveDirectory(const directoryAnswers& answers);

// The directory, or the first failure with an empty directory.
support::result<liveDirectory> loadLiveDirectory(const cli::app& a, const support::contextRef& ctx);

}  // namespace brevanta::live
