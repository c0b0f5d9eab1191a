// How many current fixtures each of several bookmakers has for a sport, asked with a page
// of one fixture and checked to cover exactly the bookmakers asked.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/api/records.hpp"
#include "cli/app/app.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace brevanta::live {

inline constexpr std::string_view incompleteCoverageMessage = "The API did not report coverage for every requested bookmaker.";
inline constexpr std::string_view coverageScopeMessage =
    "The API returned coverage outside the requested bookmaker and sport scope.";

// Sorted by fixture count, largest first; equal counts keep the service's order.
support::result<std::vector<cli::bookCoverage>> checkBookCoverage(const cli::app& a, const support::contextRef& ctx,
                                                                  std::string_view sportID, std::span<const std::string> bookIDs);

}  // namespace brevanta::live
