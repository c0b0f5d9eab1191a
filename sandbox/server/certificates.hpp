// TLS material for local servers: a private certificate authority and a server
// certificate it signs for 127.0.0.1 and localhost, as PEM texts, kept in a directory
// so that clients can trust the authority across restarts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace brevanta::sandbox {

struct tlsMaterial {
    std::string caCertificate;      // the trust anchor clients add
    std::string caKey;              // PKCS#8, unencrypted
    std::string serverCertificate;  // signed by the authority; names 127.0.0.1 and localhost
    std::string serverKey;          // PKCS#8, unencrypted
};

// File names inside a state directory.
inline constexpr std::string_view caCertificateFile = "ca.pem";
inline constexpr std::string_view caKeyFile = "ca.key";
inline constexpr std::string_view serverCertificateFile = "server.pem";
inline constexpr std::string_view serverKeyFile = "server.key";

// A new authority (ten years) and a server certificate (397 days), both on P-256 keys.
support::result<tlsMaterial> createCertificates();

// Server certificates under the same authority that clients must refuse, for tests.
enum class flawedCertificate : std::uint8_t {
    otherHost,  // names only other.example
    expired,    // its validity ended a day ago
};
// `material` with its server certificate and key replaced by a flawed pair.
support::result<tlsMaterial> issueFlawedServer(const tlsMaterial& material, flawedCertificate flaw);

// Passes when each key matches its certificate, the authority is a CA, the server
// certificate is signed by it, names 127.0.0.1 and localhost, and both stay valid for
// at least another day.
support::status verifyCertificates(const tlsMaterial& material);

// The material kept in `directory`, created (mode 0700) when missing. A usable
// authority is kept and a server certificate re-issued under it when only that one is
// missing or stale; anything new is written back, keys with mode 0600.
support::result<tlsMaterial> loadOrCreateCertificates(const std::filesystem::path& directory);

}  // namespace brevanta::sandbox
