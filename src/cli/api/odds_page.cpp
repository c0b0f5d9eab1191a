/*
 * Sets how many parts an odds page is split into, and opens its envelope for the page reader.
 */
#include "cli/api/odds_page.hpp"

#include <algorithm>
#include <string>

namespace brevanta::cli::detail {

// The division rounds down: 2999 quotes give 1 stretch, 3000 give 2, and 6000 or more give 4. The
// lower bound keeps one stretch even for an empty page.
std::size_t oddsStretches(std::size_t count) {
    constexpr std::size_t quotesPerStretch = 1500;
    constexpr std::size_t mostStretches = 4;
    return std::clamp<std::size_t>(count / quotesPerStretch, 1, mostStretches);
}

support::result<support::json::value> oddsPageData(apiResponse& response, pageRead& out) {
    if (!response.index) {
        auto indexed = support::json::document::parse(response.body);
        if (!indexed) return support::failure(std::string(invalidPageMessage));
        response.index = std::move(*indexed);
    }
    recordText text(response.body);
    std::optional<pageMeta> meta;
    const auto data = readEnvelope(response.index->root(), out.missing, meta, text);
    if (!data) return support::failure(std::string(invalidPageMessage));
    if (meta) out.nextCursor = meta->NextCursor;
    return *data;
}

}  // namespace brevanta::cli::detail
