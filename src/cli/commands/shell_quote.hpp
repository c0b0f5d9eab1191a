// Words for a POSIX shell: the next-page command lines and the completion scripts
// quote what they print the same way.
#pragma once

#include <string>
#include <string_view>

namespace brevanta::cli {

// The text in single quotes for a POSIX shell; a quote inside becomes '\''.
std::string shellQuote(std::string_view text);

}  // namespace brevanta::cli
