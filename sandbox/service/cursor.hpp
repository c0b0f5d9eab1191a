// Continuation cursors: opaque to clients, checked by the service. A cursor names
// the query it continues, where the next page starts and which version of the
// listing it was cut from, so that a listing that changed can be told apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevanta::sandbox {

struct cursorState {
    char endpoint = 'f';        // 'f' fixtures, 'o' odds
    std::uint64_t scope = 0;    // digest of the query's filters and the workspace
    std::uint64_t version = 0;  // digest of the listing the page was cut from
    std::uint64_t offset = 0;   // the next page's first row
    std::int64_t issuedAt = 0;  // Unix seconds
};

std::string encodeCursor(const cursorState& state);
// Nothing for text this service did not make, or made and then altered.
std::optional<cursorState> decodeCursor(std::string_view text);

}  // namespace brevanta::sandbox
