// Unpadded base64url encoding and decoding.
#include "service/base64url.hpp"

#include <cstdint>

namespace brevanta::sandbox {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

// Bits gather in the buffer, eight in per byte and six out per character. No more than four bits
// wait between bytes, so whatever falls off the top has already been written.
std::string base64url(std::string_view bytes) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(c);
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(alphabet[(buffer >> bits) & 63U]);
        }
    }
    // One byte leaves two bits, filled up with zeros: "M" (0x4D) gives "TQ".
    if (bits > 0) out.push_back(alphabet[(buffer << (6 - bits)) & 63U]);
    return out;
}

std::optional<std::string> fromBase64url(std::string_view text) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const auto index = alphabet.find(c);
        if (index == std::string_view::npos) return std::nullopt;
        buffer = (buffer << 6) | static_cast<std::uint32_t>(index);
        bits += 6;
        // At most six bits wait before a character adds six, so there is never more than one byte
        // to take.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xffU));
        }
    }
    return out;
}

}  // namespace brevanta::sandbox
