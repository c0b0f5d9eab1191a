// Prints a command's result in the chosen format: a JSON document, TSV with the
// footer on standard error, or a fitted table.
#pragma once

#include <string_view>
#include <variant>

#include "cli/app/app.hpp"
#include "cli/output/view.hpp"
#include "support/json.hpp"

namespace brevanta::cli {

// An API body printed as received, with the white space between tokens removed.
struct rawDocument {
    std::string_view text;
    // The text already passed the request pipeline's JSON check: it is only squeezed,
    // not checked again (an 8 MiB page is printed in a fraction of the time).
    bool checked = false;
    // The checked text is known to have no white space between its tokens: it is
    // printed as it is, without looking for any.
    bool compact = false;
};

using jsonValue = std::variant<support::json::node, rawDocument>;

support::status render(const app& a, const jsonValue& document, const view& v);

}  // namespace brevanta::cli
