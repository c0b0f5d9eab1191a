/*
 * Decodes a fixtures page, checks its sport and lets the caller's function build the view.
 */
#include "cli/api/page_read.hpp"

#include <algorithm>

namespace brevanta::cli {

support::result<pageRead> readFixturePage(apiResponse& response, std::string_view sport, const fixtureRows& rows) {
    auto parsed = parsePage<fixtureRow>(response);
    response.index.reset();
    if (!parsed) return std::unexpected(parsed.error());
    // An empty `sport` skips the check, and a page without rows passes it.
    if (!sport.empty() && std::ranges::any_of(parsed->Data, [sport](const fixtureRow& row) { return row.Sport != sport; })) {
        return support::failure("The fixture response did not match the requested sport.");
    }
    auto built = rows(parsed->Data);
    if (!built) return std::unexpected(built.error());
    // Without a meta record the cursor is empty, which marks the last page.
    return pageRead{std::move(*built), std::move(parsed->Missing), parsed->Meta ? parsed->Meta->NextCursor : std::string()};
}

}  // namespace brevanta::cli
