#include <algorithm>

#include "net/http_client.hpp"
#include "support/ascii.hpp"

namespace brevanta::net {

void httpHeaders::set(std::string_view name, std::string value) {
    std::erase_if(entries_, [&](const auto& entry) { return support::equalsIgnoringASCIICase(entry.first, name); });
    entries_.emplace_back(std::string(name), std::move(value));
}

void httpHeaders::add(std::string_view name, std::string value) { entries_.emplace_back(std::string(name), std::move(value)); }

std::string httpHeaders::get(std::string_view name) const {
    for (const auto& [key, value] : entries_) {
        if (support::equalsIgnoringASCIICase(key, name)) return value;
    }
    return {};
}

bool httpHeaders::contains(std::string_view name) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const auto& entry) { return support::equalsIgnoringASCIICase(entry.first, name); });
}

}  // namespace brevanta::net
