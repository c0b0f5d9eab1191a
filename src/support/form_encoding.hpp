// Form encoding (application/x-www-form-urlencoded) of name/value pairs, for request
// queries, the token exchange's body and the issuer's redirects, and the decoding of
// what arrives so encoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevanta::support {

using formPair = std::pair<std::string_view, std::string_view>;

// The pairs in ascending byte order of name (pairs of one name keep their order),
// each as name=value joined by "&": a space as "+", ASCII letters, digits and "-_.~"
// as themselves, every other byte as "%" and two upper-case hex digits. The text is
// reserved whole before it is written, so that it never moves and a secret can take
// it over without a copy left behind.
std::string formEncode(std::vector<formPair> pairs);

// The text with every "%" and two hex digits (either case) turned into that byte and,
// when `plusIsSpace` (a query or a form body, not a path), every "+" into a space.
// Nothing when a "%" isn't followed by two hex digits.
std::optional<std::string> percentDecoded(std::string_view text, bool plusIsSpace);

}  // namespace brevanta::support
