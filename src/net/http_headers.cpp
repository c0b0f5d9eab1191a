#include <algorithm>

#include "net/http_client.hpp"

namespace brevanta::net {
namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace

void httpHeaders::set(std::string_view name, std::string value) {
    std::erase_if(entries_, [&](const auto& entry) { return sameName(entry.first, name); });
    entries_.emplace_back(std::string(name), std::move(value));
}

void httpHeaders::add(std::string_view name, std::string value) { entries_.emplace_back(std::string(name), std::move(value)); }

std::string httpHeaders::get(std::string_view name) const {
    for (const auto& [key, value] : entries_) {
        if (sameName(key, name)) return value;
    }
    return {};
}

bool httpHeaders::contains(std::string_view name) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& entry) { return sameName(entry.first, name); });
}

}  // namespace brevanta::net
