// The path and query parameters of a request target, percent-decoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevanta::sandbox {

struct requestTarget {
    std::string path;
    std::vector<std::pair<std::string, std::string>> params;  // in the order sent

    // The values given for `name`.
    std::vector<std::string_view> values(std::string_view name) const;
};

// Nothing when the target is not an origin-form path ("/…") or its query holds a
// malformed percent escape. "+" in the query is a space.
std::optional<requestTarget> parseTarget(std::string_view target);

// The pairs of a form-encoded text (a query, or an application/x-www-form-urlencoded
// body) in the order sent; nothing when a percent escape is malformed.
std::optional<std::vector<std::pair<std::string, std::string>>> parseForm(std::string_view text);

}  // namespace brevanta::sandbox
