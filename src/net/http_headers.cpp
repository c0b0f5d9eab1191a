/*
 * Keeps header fields in two lists, plain entries and secrets, and matches names without regard to
 * ASCII case. The setters erase a name from both lists before they append, so a field set one way
 * replaces one set the other way, while add() only appends and so allows repeats. Lookups take the
 * first match.
 */
#include <algorithm>

#include "net/http_client.hpp"
#include "support/ascii.hpp"

namespace brevanta::net {
namespace {

template <class Entries>
auto findField(const Entries& entries, std::string_view name) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const auto& entry) { return support::equalsIgnoringASCIICase(entry.first, name); });
}

}  // namespace

void httpHeaders::erase(std::string_view name) {
    const auto named = [&](const auto& entry) { return support::equalsIgnoringASCIICase(entry.first, name); };
    std::erase_if(entries_, named);
    std::erase_if(secrets_, named);
}

void httpHeaders::set(std::string_view name, std::string value) {
    erase(name);
    entries_.emplace_back(std::string(name), std::move(value));
}

void httpHeaders::setSecret(std::string_view name, support::secret value) {
    erase(name);
    secrets_.emplace_back(std::string(name), std::move(value));
}

void httpHeaders::add(std::string_view name, std::string value) { entries_.emplace_back(std::string(name), std::move(value)); }

// A name held only as a secret gives an empty string here, like an absent one; contains() tells
// the two apart.
std::string httpHeaders::get(std::string_view name) const {
    const auto found = findField(entries_, name);
    return found != entries_.end() ? found->second : std::string();
}

std::string_view httpHeaders::secretValue(std::string_view name) const {
    const auto found = findField(secrets_, name);
    return found != secrets_.end() ? found->second.view() : std::string_view();
}

bool httpHeaders::contains(std::string_view name) const {
    return findField(entries_, name) != entries_.end() || findField(secrets_, name) != secrets_.end();
}

}  // namespace brevanta::net
