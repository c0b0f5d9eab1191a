// The page or the single record of an answer of the pipeline, read from the index
// the pipeline built while checking the body.
#pragma once

#include <optional>

#include "cli/api/api.hpp"
#include "cli/api/records.hpp"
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

}  // namespace brevanta::cli
