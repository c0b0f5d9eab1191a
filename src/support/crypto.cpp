/*
 * Wraps OpenSSL's random source, SHA-256 and constant-time comparison, and converts bytes to and
 * from unpadded base64url. The two conversions share one alphabet, where a character's position is
 * its six-bit value. OpenSSL failures come back as errors.
 */
#include "support/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>

namespace brevanta::support {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

result<secret> randomBytes(std::size_t count) {
    secret bytes;
    bytes.resize(count);
    // RAND_bytes returns 1 only on success; a count of zero skips the call.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        return failure("the secure random source failed");
    }
    return bytes;
}

result<std::string> sha256(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
        return failure("SHA-256 could not be computed");
    }
    return std::string(reinterpret_cast<const char*>(digest.data()), size);
}

std::string base64url(std::string_view bytes) {
    std::string out;
    // Four characters per three bytes, rounded up: 4 bytes give (16 + 2) / 3 = 6.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += alphabet[n >> 6 & 63];
        out += alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One leftover byte fills two characters, the second padded with zero bits: "M" (77) gives 19
    // and 16, so "TQ".
    if (rest == 1) {
        const std::uint32_t n = at(i) << 16;
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
    } else if (rest == 2) {
        const std::uint32_t n = at(i) << 16 | at(i + 1) << 8;
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += alphabet[n >> 6 & 63];
    }
    return out;
}

std::optional<std::string> fromBase64url(std::string_view text) {
    std::string out;
    // Bits collect at the low end and a byte is taken once eight are there. "TQ" brings 12 bits:
    // the top eight are 77, "M", and four remain. Older bits shift out of the top harmlessly.
    // Padding with "=" is rejected.
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const auto index = alphabet.find(c);
        if (index == std::string_view::npos) return std::nullopt;
        buffer = (buffer << 6) | static_cast<std::uint32_t>(index);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xffU));
        }
    }
    return out;
}

bool constantTimeEqual(std::string_view a, std::string_view b) noexcept {
    // A size mismatch returns at once; only the contents are compared in constant time.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace brevanta::support
