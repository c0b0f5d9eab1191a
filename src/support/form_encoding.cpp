#include "support/form_encoding.hpp"

#include <algorithm>
#include <cstddef>

namespace brevanta::support {
namespace {

void appendEncoded(std::string& out, std::string_view text) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                                c == '_' || c == '.' || c == '~';
        if (unreserved) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
}

}  // namespace

std::string formEncode(std::vector<formPair> pairs) {
    std::ranges::stable_sort(pairs, {}, &formPair::first);
    // Three bytes for each encoded byte at most, and "=" and "&" around each value.
    std::size_t longest = 0;
    for (const auto& [name, value] : pairs) longest += 3 * (name.size() + value.size()) + 2;
    std::string out;
    out.reserve(longest);
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        appendEncoded(out, name);
        out += '=';
        appendEncoded(out, value);
    }
    return out;
}

}  // namespace brevanta::support
