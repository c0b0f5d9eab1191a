// Compaction that appends straight to an output buffer, shared by the reader's
// compact() and the writer's raw values so a large body is never copied twice.
#pragma once

#include <string>
#include <string_view>

#include "support/error.hpp"

namespace brevanta::support::json {

// Appends `text` without the white space between tokens, strings untouched; on
// failure (the text is not valid JSON) `out` is left as it was.
status appendCompact(std::string& out, std::string_view text);

}  // namespace brevanta::support::json
