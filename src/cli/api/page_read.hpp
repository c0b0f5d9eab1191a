// The pages of the pipeline's answers: the page or single record read from the index
// the pipeline built while checking the body, and a data page read into one value,
// its rows with its gaps and its next cursor.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/api/api.hpp"
#include "cli/api/records.hpp"
#include "cli/output/view.hpp"
#include "support/error.hpp"

namespace brevanta::cli {

template <class T>
support::result<page<T>> parsePage(const apiResponse& response) {
    if (response.index) return parsePage<T>(*response.index, response.body);
    return parsePage<T>(response.text());
}

template <class T>
support::result<single<T>> parseRecord(const apiResponse& response) {
    return detail::singleOf<T>(parsePage<std::optional<T>>(response));
}

// A data page read into what its reader makes of the records: the view rows, the
// page's gaps and the cursor of the page after it (empty on the last page).
struct pageRead {
    view rows;
    std::vector<missingEntry> missing;
    std::string nextCursor;
};

// The rows of a fixture page, or why they can't be shown.
using fixtureRows = std::function<support::result<view>(const std::vector<fixtureRow>& rows)>;

// A fixtures page; with `sport`, every row must be of that sport. The index is
// dropped once it was read.
support::result<pageRead> readFixturePage(apiResponse& response, std::string_view sport, const fixtureRows& rows);

}  // namespace brevanta::cli
