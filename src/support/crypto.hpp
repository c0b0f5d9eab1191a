// Secure random bytes, SHA-256, unpadded base64url (the URL-safe alphabet of RFC 4648)
// and a comparison that takes as long whatever the bytes: the program's and the
// sandbox's only door to OpenSSL's crypto library (TLS stays with the net layer).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"
#include "support/secret.hpp"

namespace brevanta::support {

// `count` bytes from the system's secure random source; fails when it has none to give.
result<secret> randomBytes(std::size_t count);

// The 32 bytes of the SHA-256 digest of `bytes`.
result<std::string> sha256(std::string_view bytes);

// Without padding. The result is reserved whole before it is written, so that its
// text never moves and a secret can take it over without a copy left behind.
std::string base64url(std::string_view bytes);
// Nothing when a character is outside the alphabet; bits left over at the end are dropped.
std::optional<std::string> fromBase64url(std::string_view text);

// Equal size and bytes; every byte is compared whatever the first difference, so
// the time taken says nothing about where two secrets differ.
bool constantTimeEqual(std::string_view a, std::string_view b) noexcept;

}  // namespace brevanta::support
