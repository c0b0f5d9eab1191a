/*
 * Splits a request target at its first "?" into a path, copied without decoding, and query pairs,
 * which parseForm decodes. One malformed escape rejects the whole target.
 */
#include "service/request_target.hpp"

#include "support/form_encoding.hpp"

namespace brevanta::sandbox {

// The views point into params, so they last only while this target lives unchanged.
std::vector<std::string_view> requestTarget::values(std::string_view name) const {
    std::vector<std::string_view> found;
    for (const auto& [key, value] : params) {
        if (key == name) found.emplace_back(value);
    }
    return found;
}

std::optional<std::vector<std::pair<std::string, std::string>>> parseForm(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!text.empty()) {
        const auto amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        // Moving past the pair before the empty check keeps the loop advancing: "a=1&&b" gives
        // ("a", "1") and ("b", "").
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (pair.empty()) continue;
        // Splitting comes before decoding, so an escaped "&" or "=" stays data. Only the first "="
        // splits: "a=b=c" gives "a" and "b=c".
        const auto eq = pair.find('=');
        auto name = support::percentDecoded(pair.substr(0, eq), true);
        auto value = support::percentDecoded(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
        if (!name || !value) return std::nullopt;
        pairs.emplace_back(std::move(*name), std::move(*value));
    }
    return pairs;
}

std::optional<requestTarget> parseTarget(std::string_view target) {
    if (!target.starts_with('/')) return std::nullopt;
    requestTarget out;
    const auto question = target.find('?');
    out.path = std::string(target.substr(0, question));
    if (question == std::string_view::npos) return out;
    std::string_view query = target.substr(question + 1);
    if (const auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
    auto params = parseForm(query);
    if (!params) return std::nullopt;
    out.params = std::move(*params);
    return out;
}

}  // namespace brevanta::sandbox
