// Unpadded base64url (the URL-safe alphabet of RFC 4648), for the issuer's secrets and
// tokens and for continuation cursors.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevanta::sandbox {

std::string base64url(std::string_view bytes);
// Nothing when a character is outside the alphabet; bits left over at the end are dropped.
std::optional<std::string> fromBase64url(std::string_view text);

}  // namespace brevanta::sandbox
