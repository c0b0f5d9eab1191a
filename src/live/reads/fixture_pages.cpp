#include "live/reads/fixture_pages.hpp"

#include <algorithm>

#include "support/text.hpp"

namespace brevanta::live {

bool validFixtureCursor(std::string_view cursor, std::span<const std::string> used) {
    return cursor.size() <= fixtureCursorLimit && support::terminalText(cursor) == cursor &&
           std::ranges::find(used, cursor) == used.end();
}

}  // namespace brevanta::live
