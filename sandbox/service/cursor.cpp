/*
 * Packs the position of a page into a text token and unpacks it again. Encoding joins the fields
 * with dots behind a version tag, appends a checksum of that body and wraps it all in base64url
 * after a fixed prefix; decoding undoes this in reverse and gives nothing at the first step that
 * fails. Both sides must agree on field order and number base: scope and version are hexadecimal,
 * offset and issue time decimal.
 */
#include "service/cursor.hpp"

#include <fmt/format.h>

#include <charconv>
#include <vector>

#include "support/crypto.hpp"

namespace brevanta::sandbox {
namespace {

constexpr std::string_view prefix = "cur_";

// Not a secret worth the name: it only keeps hand-made cursors out.
std::uint64_t checksum(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ 0x62726576616e7461ULL;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return h ^ (h >> 29);
}

template <class T>
bool number(std::string_view text, T& value, int base = 10) {
    // Success needs the whole text used up, so "12x" fails, as does a value too large for T.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::string encodeCursor(const cursorState& state) {
    const std::string body =
        fmt::format("v1.{}.{:x}.{:x}.{}.{}", state.endpoint, state.scope, state.version, state.offset, state.issuedAt);
    return std::string(prefix) + support::base64url(fmt::format("{}.{:x}", body, checksum(body)));
}

std::optional<cursorState> decodeCursor(std::string_view text) {
    if (!text.starts_with(prefix) || text.size() > 512) return std::nullopt;
    const auto decoded = support::fromBase64url(text.substr(prefix.size()));
    if (!decoded) return std::nullopt;
    // The checksum is plain hexadecimal and holds no dot, so the last dot is where the body ends.
    const auto lastDot = decoded->rfind('.');
    if (lastDot == std::string::npos) return std::nullopt;
    const std::string_view body = std::string_view(*decoded).substr(0, lastDot);
    std::uint64_t sum = 0;
    if (!number(std::string_view(*decoded).substr(lastDot + 1), sum, 16) || sum != checksum(body)) return std::nullopt;

    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto dot = body.find('.', start);
        parts.push_back(body.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    cursorState state;
    if (parts.size() != 6 || parts[0] != "v1" || parts[1].size() != 1) return std::nullopt;
    state.endpoint = parts[1][0];
    if (!number(parts[2], state.scope, 16) || !number(parts[3], state.version, 16) || !number(parts[4], state.offset) ||
        !number(parts[5], state.issuedAt)) {
        return std::nullopt;
    }
    return state;
}

}  // namespace brevanta::sandbox
