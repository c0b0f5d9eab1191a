// Prints a command's result in the chosen format: a JSON document, TSV with the
// footer on standard error, or a fitted table.
#pragma once

#include <string_view>
#include <variant>

#include "cli/app.hpp"
#include "cli/view.hpp"
#include "support/json.hpp"

namespace brevanta::cli {

// An API body printed as received, with the white space between tokens removed.
struct rawDocument {
    std::string_view text;
};

using jsonValue = std::variant<support::json::node, rawDocument>;

support::status render(const app& a, const jsonValue& document, const view& v);

}  // namespace brevanta::cli
