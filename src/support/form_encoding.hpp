// Form encoding (application/x-www-form-urlencoded) of name/value pairs, for request
// queries, the token exchange's body and the issuer's redirects.
#pragma once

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

}  // namespace brevanta::support
