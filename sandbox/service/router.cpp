/*
 * Finds routes by exact path and method, and reads single query parameters.
 */
#include "service/router.hpp"

namespace brevanta::sandbox {

std::optional<std::string_view> apiCall::param(std::string_view name) const {
    for (const auto& [key, value] : target.params) {
        if (key == name) return value;
    }
    return std::nullopt;
}

void router::add(route r) { routes_.push_back(std::move(r)); }

// The result points into routes_, so every add must come before the first find.
router::lookup router::find(std::string_view method, std::string_view path) const {
    lookup result;
    for (const auto& r : routes_) {
        if (r.path != path) continue;
        if (r.method == method) {
            result.found = &r;
            // Drops methods gathered from earlier routes on this path; a filled list without a
            // route means 405.
            result.methods.clear();
            return result;
        }
        result.methods.push_back(r.method);
    }
    return result;
}

}  // namespace brevanta::sandbox
