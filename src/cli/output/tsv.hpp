// Tab-separated output: a header line and one escaped line per row.
#pragma once

#include <string>
#include <string_view>

#include "cli/output/view.hpp"
#include "support/stream.hpp"

namespace brevanta::cli {

std::string escapeTSV(std::string_view cell);
support::status writeTSV(support::outputStream& out, bool showWide, const view& v);

}  // namespace brevanta::cli
