#include "server/certificates.hpp"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>

namespace brevanta::sandbox {
namespace {

namespace fs = std::filesystem;

// These lifetimes are in seconds and long, as X509_gmtime_adj takes them. The longest, 3650 days,
// is 315,360,000 seconds and fits even a 32-bit long.
constexpr long hour = 60L * 60L;
constexpr long day = 24L * hour;
constexpr long caLifetime = 3650L * day;
// Browsers refuse longer-lived server certificates.
constexpr long serverLifetime = 397L * day;

// Pairs the OpenSSL type with its own free function, so that early returns release what they hold.
// The deleters after it do the same for their types.
struct x509Deleter {
    void operator()(X509* p) const noexcept { X509_free(p); }
};
struct keyDeleter {
    void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
struct bioDeleter {
    void operator()(BIO* p) const noexcept { BIO_free(p); }
};
struct nameDeleter {
    void operator()(X509_NAME* p) const noexcept { X509_NAME_free(p); }
};
struct bignumDeleter {
    void operator()(BIGNUM* p) const noexcept { BN_free(p); }
};
struct extensionDeleter {
    void operator()(X509_EXTENSION* p) const noexcept { X509_EXTENSION_free(p); }
};
using x509Ptr = std::unique_ptr<X509, x509Deleter>;
using keyPtr = std::unique_ptr<EVP_PKEY, keyDeleter>;
using bioPtr = std::unique_ptr<BIO, bioDeleter>;

// The first queued OpenSSL reason, for messages; clears the queue.
std::string opensslReason() {
    const unsigned long code = ERR_get_error();
    // ERR_get_error takes the oldest entry, so anything left in the queue would be reported as the
    // reason for some later, unrelated failure.
    ERR_clear_error();
    if (code == 0) return "unknown OpenSSL failure";
    const char* reason = ERR_reason_error_string(code);
    // Some codes have no text registered, and a std::string must not be built from null.
    return reason != nullptr ? reason : "unknown OpenSSL failure";
}

// Call it straight after the OpenSSL call that failed: the reason is read from the thread's error
// queue at this moment.
std::unexpected<support::error> opensslFailure(std::string_view what) {
    return support::failure(std::string(what) + ": " + opensslReason());
}

std::string bioText(BIO* bio) {
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, which is not null-terminated and goes away with
    // the BIO; hence the explicit size and the copy.
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

support::result<std::string> certificatePEM(X509* cert) {
    const bioPtr out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_X509(out.get(), cert) != 1) return opensslFailure("could not encode a certificate");
    return bioText(out.get());
}

support::result<std::string> keyPEM(EVP_PKEY* key) {
    const bioPtr out(BIO_new(BIO_s_mem()));
    // The null cipher and passphrase leave the key unencrypted in the PEM text, which is why
    // loadOrCreateCertificates stores it with secretMode.
    if (!out || PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return opensslFailure("could not encode a private key");
    }
    return bioText(out.get());
}

support::result<x509Ptr> parseCertificate(std::string_view pem) {
    // The BIO reads the caller's bytes in place, so they only need to last for this call. Empty
    // text, which loadOrCreateCertificates passes for an unreadable file, holds no PEM block and
    // ends in the error below.
    const bioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    x509Ptr cert(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!cert) return opensslFailure("could not read a certificate");
    return cert;
}

support::result<keyPtr> parseKey(std::string_view pem) {
    const bioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    keyPtr key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key) return opensslFailure("could not read a private key");
    return key;
}

// An elliptic-curve key only signs in a TLS handshake, so digitalSignature is the one key usage
// the server certificates need.
support::result<keyPtr> newKey() {
    keyPtr key(EVP_EC_gen("P-256"));
    if (!key) return opensslFailure("could not generate a key");
    return key;
}

support::status addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Values such as "hash" and "keyid:always" are computed from these two certificates: the first
    // from the public key of `cert`, the second from the key identifier of `issuer`. Both must
    // already be filled in.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    const std::unique_ptr<X509_EXTENSION, extensionDeleter> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    // X509_add_ext stores a copy at the end of the list (-1), so the unique_ptr still frees the
    // original.
    if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) return opensslFailure("could not add a certificate extension");
    return {};
}

// One extension as issue takes it: OpenSSL's number for the kind, and its value in the syntax of
// OpenSSL configuration files, where a leading "critical," marks it critical.
struct extension {
    int nid;
    const char* value;
};

// A version 3 certificate for `key`, signed by `issuerKey`; `issuer` is null for a
// self-signed one.
support::result<x509Ptr> issue(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long lifetime,
                               std::initializer_list<extension> extensions, long validFrom = -hour) {
    x509Ptr cert(X509_new());
    if (!cert) return opensslFailure("could not create a certificate");

    const std::unique_ptr<BIGNUM, bignumDeleter> serial(BN_new());
    // 63 random bits keep the serial positive and within eight bytes, and make it practically
    // certain that reissued certificates under the same authority differ in serial.
    if (!serial || BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr) {
        return opensslFailure("could not choose a serial number");
    }
    const std::unique_ptr<X509_NAME, nameDeleter> subject(X509_NAME_new());
    if (!subject ||
        X509_NAME_add_entry_by_txt(subject.get(), "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Brevanta sandbox"),
                                   -1, -1, 0) != 1 ||
        X509_NAME_add_entry_by_txt(subject.get(), "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                   0) != 1) {
        return opensslFailure("could not name a certificate");
    }
    // A self-signed certificate is its own signer, so its extensions are computed from itself.
    // Start and end are both offsets from now: a server certificate runs from 3,600 seconds ago to
    // 397 days ahead, the expired one of issueFlawed from 31 days ago to one day ago.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    // A little slack before now covers clocks that disagree by a few minutes.
    if (X509_set_version(cert.get(), X509_VERSION_3) != 1 || X509_set_subject_name(cert.get(), subject.get()) != 1 ||
        X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : subject.get()) != 1 ||
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), validFrom) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), lifetime) == nullptr || X509_set_pubkey(cert.get(), key) != 1) {
        return opensslFailure("could not fill a certificate");
    }
    // This has to come after the public key is set, which the key identifier is hashed from, and
    // before signing, because the signature covers the extensions.
    for (const auto& [nid, value] : extensions) {
        if (auto added = addExtension(cert.get(), signer, nid, value); !added) return std::unexpected(added.error());
    }
    // X509_sign returns the signature's length, not 1, so only zero means failure.
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) return opensslFailure("could not sign a certificate");
    return cert;
}

// The null issuer and the same key for both roles make it self-signed. The subject key identifier
// is what the server certificates' authority key identifier refers to.
support::result<x509Ptr> issueAuthority(EVP_PKEY* key) {
    return issue(key, "Brevanta sandbox CA", nullptr, key, caLifetime,
                 {{NID_basic_constraints, "critical,CA:TRUE"},
                  {NID_key_usage, "critical,keyCertSign,cRLSign"},
                  {NID_subject_key_identifier, "hash"}});
}

// Clients match an address against IP entries and a name against DNS entries, so both are listed;
// verifyServer insists on both.
support::result<x509Ptr> issueServer(EVP_PKEY* key, X509* ca, EVP_PKEY* caKey) {
    return issue(key, "127.0.0.1", ca, caKey, serverLifetime,
                 {{NID_basic_constraints, "critical,CA:FALSE"},
                  {NID_key_usage, "critical,digitalSignature"},
                  {NID_ext_key_usage, "serverAuth"},
                  {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                  {NID_subject_key_identifier, "hash"},
                  {NID_authority_key_identifier, "keyid:always"}});
}

// The certificates of issueFlawedServer: what a client must refuse.
support::result<x509Ptr> issueFlawed(EVP_PKEY* key, X509* ca, EVP_PKEY* caKey, flawedCertificate flaw) {
    // Only the name is off here: signature and dates are as in a good certificate, so a client
    // that refuses it does so because of the host. Any other flaw value gives the expired
    // certificate below.
    if (flaw == flawedCertificate::otherHost) {
        return issue(key, "other.example", ca, caKey, serverLifetime,
                     {{NID_basic_constraints, "critical,CA:FALSE"},
                      {NID_key_usage, "critical,digitalSignature"},
                      {NID_ext_key_usage, "serverAuth"},
                      {NID_subject_alt_name, "DNS:other.example"},
                      {NID_authority_key_identifier, "keyid:always"}});
    }
    // Valid for a month that ended yesterday.
    return issue(key, "127.0.0.1", ca, caKey, -day,
                 {{NID_basic_constraints, "critical,CA:FALSE"},
                  {NID_key_usage, "critical,digitalSignature"},
                  {NID_ext_key_usage, "serverAuth"},
                  {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                  {NID_authority_key_identifier, "keyid:always"}},
                 -31 * day);
}

bool validForAnotherDay(X509* cert) {
    std::time_t later = std::time(nullptr) + day;
    // Both comparisons return 0 for a time that can't be read, which fails either test. The day of
    // margin means that a certificate with 23 hours left counts as expiring and is replaced at
    // startup, not left to lapse during a run.
    return X509_cmp_current_time(X509_get0_notBefore(cert)) < 0 && X509_cmp_time(X509_get0_notAfter(cert), &later) > 0;
}

support::status verifyAuthority(std::string_view certificate, std::string_view key) {
    auto ca = parseCertificate(certificate);
    if (!ca) return std::unexpected(ca.error());
    auto caKey = parseKey(key);
    if (!caKey) return std::unexpected(caKey.error());
    // Key and certificate are separate files, written one after the other. If a run ends between
    // the two writes, the new key sits beside the old certificate, and this check notices it.
    if (X509_check_private_key(ca->get(), caKey->get()) != 1) {
        // The mismatch leaves an entry in the OpenSSL queue, which a later failure would otherwise
        // report as its own reason.
        ERR_clear_error();
        return support::failure("the authority's key does not match its certificate");
    }
    // X509_check_ca has other nonzero answers for old kinds of certificate that merely might be
    // authorities; 1 means that the basic constraints say so.
    if (X509_check_ca(ca->get()) != 1) return support::failure("the authority's certificate is not a CA");
    if (!validForAnotherDay(ca->get())) return support::failure("the authority's certificate is expired or expiring");
    return {};
}

// Takes the authority's key and expiry as already checked: it reads only the CA certificate, to
// test the server certificate against it.
support::status verifyServer(const tlsMaterial& m) {
    auto ca = parseCertificate(m.caCertificate);
    if (!ca) return std::unexpected(ca.error());
    auto cert = parseCertificate(m.serverCertificate);
    if (!cert) return std::unexpected(cert.error());
    auto key = parseKey(m.serverKey);
    if (!key) return std::unexpected(key.error());
    if (X509_check_private_key(cert->get(), key->get()) != 1) {
        ERR_clear_error();
        return support::failure("the server key does not match its certificate");
    }
    // X509_check_issued compares names and extensions but not the signature. Every authority made
    // here bears the same name, so X509_verify then checks the signature with the CA's public key.
    if (X509_check_issued(ca->get(), cert->get()) != X509_V_OK || X509_verify(cert->get(), X509_get0_pubkey(ca->get())) != 1) {
        ERR_clear_error();
        return support::failure("the server certificate is not signed by the authority");
    }
    if (X509_check_ip_asc(cert->get(), "127.0.0.1", 0) != 1 || X509_check_host(cert->get(), "localhost", 0, 0, nullptr) != 1) {
        return support::failure("the server certificate does not name 127.0.0.1 and localhost");
    }
    if (!validForAnotherDay(cert->get())) return support::failure("the server certificate is expired or expiring");
    return {};
}

// Adds a server certificate under the authority already in `m`, a flawed one when asked.
support::status addServer(tlsMaterial& m, std::optional<flawedCertificate> flaw = std::nullopt) {
    // The authority is parsed from its PEM text, so this works the same for one just made and one
    // loaded from disk.
    auto ca = parseCertificate(m.caCertificate);
    if (!ca) return std::unexpected(ca.error());
    auto caKey = parseKey(m.caKey);
    if (!caKey) return std::unexpected(caKey.error());
    auto key = newKey();
    if (!key) return std::unexpected(key.error());
    auto cert = flaw ? issueFlawed(key->get(), ca->get(), caKey->get(), *flaw) : issueServer(key->get(), ca->get(), caKey->get());
    if (!cert) return std::unexpected(cert.error());
    auto certText = certificatePEM(cert->get());
    if (!certText) return std::unexpected(certText.error());
    auto keyText = keyPEM(key->get());
    if (!keyText) return std::unexpected(keyText.error());
    // Assigned only once both texts exist, so a failure leaves the previous certificate and key in
    // `m` as a matching pair.
    m.serverCertificate = std::move(*certText);
    m.serverKey = std::move(*keyText);
    return {};
}

// Replaces the authority alone. A server certificate already in `m` still belongs to the old one
// until addServer runs.
support::status addAuthority(tlsMaterial& m) {
    auto key = newKey();
    if (!key) return std::unexpected(key.error());
    auto cert = issueAuthority(key->get());
    if (!cert) return std::unexpected(cert.error());
    auto certText = certificatePEM(cert->get());
    if (!certText) return std::unexpected(certText.error());
    auto keyText = keyPEM(key->get());
    if (!keyText) return std::unexpected(keyText.error());
    m.caCertificate = std::move(*certText);
    m.caKey = std::move(*keyText);
    return {};
}

// The file's text, or nullopt when it can't be read.
std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    // An empty file puts `text` in a failed state but not `in`, so the result is an empty string
    // and not nullopt.
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

// Replaces the file in one step, so that a reader never sees half of it.
support::status writeFile(const fs::path& path, std::string_view text, fs::perms mode) {
    // The partial file sits beside its target, so the rename stays within one file system and can
    // replace the target in a single step.
    fs::path partial = path;
    partial += ".partial";
    {
        // Creates the file empty, so that its mode can be set before any byte of a key is in it.
        // The second open truncates the same file and keeps that mode.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) return support::failure("could not write " + partial.string());
    }
    std::error_code ec;
    fs::permissions(partial, mode, fs::perm_options::replace, ec);
    if (ec) return support::failure("could not restrict " + partial.string() + ": " + ec.message());
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing flushes the buffer, so a full disk shows in the stream's state before the rename
        // puts the file in place.
        out.close();
        if (!out) return support::failure("could not write " + partial.string());
    }
    fs::rename(partial, path, ec);
    if (ec) return support::failure("could not replace " + path.string() + ": " + ec.message());
    return {};
}

}  // namespace

// Works in memory only and touches no files. The authority comes first because addServer signs
// with it.
support::result<tlsMaterial> createCertificates() {
    tlsMaterial m;
    if (auto made = addAuthority(m); !made) return std::unexpected(made.error());
    if (auto made = addServer(m); !made) return std::unexpected(made.error());
    return m;
}

support::result<tlsMaterial> issueFlawedServer(const tlsMaterial& material, flawedCertificate flaw) {
    // A copy, so the caller's material keeps its good server certificate. The authority stays the
    // same, and a client that trusts it meets only the chosen flaw.
    tlsMaterial flawed = material;
    if (auto made = addServer(flawed, flaw); !made) return std::unexpected(made.error());
    return flawed;
}

support::status verifyCertificates(const tlsMaterial& material) {
    // A bad authority ends the check here, as verifyServer relies on this half having passed.
    if (auto ca = verifyAuthority(material.caCertificate, material.caKey); !ca) return ca;
    return verifyServer(material);
}

support::result<tlsMaterial> loadOrCreateCertificates(const fs::path& directory) {
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) return support::failure("could not create " + directory.string() + ": " + ec.message());
    // Set even when the directory already existed, and before any file in it is read or written.
    fs::permissions(directory, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return support::failure("could not restrict " + directory.string() + ": " + ec.message());

    const auto file = [&directory](std::string_view name) { return directory / name; };
    tlsMaterial m;
    // A missing or unreadable file becomes empty text, which the parsers refuse. A first run and a
    // damaged directory therefore take the same path: issue again.
    m.caCertificate = readFile(file(caCertificateFile)).value_or("");
    m.caKey = readFile(file(caKeyFile)).value_or("");
    m.serverCertificate = readFile(file(serverCertificateFile)).value_or("");
    m.serverKey = readFile(file(serverKeyFile)).value_or("");

    constexpr auto publicMode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    constexpr auto secretMode = fs::perms::owner_read | fs::perms::owner_write;

    bool newAuthority = false;
    // An authority that passes is kept, so clients that already trust its certificate go on
    // working across runs.
    if (!verifyAuthority(m.caCertificate, m.caKey)) {
        if (auto made = addAuthority(m); !made) return std::unexpected(made.error());
        newAuthority = true;
        if (auto w = writeFile(file(caKeyFile), m.caKey, secretMode); !w) return std::unexpected(w.error());
        if (auto w = writeFile(file(caCertificateFile), m.caCertificate, publicMode); !w) return std::unexpected(w.error());
    }
    // A new authority always brings a new server certificate, since the old one was signed with
    // another key. When only the server half fails, the authority's files stay as they are.
    if (newAuthority || !verifyServer(m)) {
        if (auto made = addServer(m); !made) return std::unexpected(made.error());
        if (auto w = writeFile(file(serverKeyFile), m.serverKey, secretMode); !w) return std::unexpected(w.error());
        if (auto w = writeFile(file(serverCertificateFile), m.serverCertificate, publicMode); !w) {
            return std::unexpected(w.error());
        }
    }
    // Keys kept from an earlier run may have been loosened since.
    for (const auto name : {caKeyFile, serverKeyFile}) {
        // Both key files exist by now, either read above or just written. Replacing the mode, not
        // adding to it, drops any permission beyond the owner's read and write.
        fs::permissions(file(name), secretMode, fs::perm_options::replace, ec);
        if (ec) return support::failure("could not restrict " + file(name).string() + ": " + ec.message());
    }
    return m;
}

}  // namespace brevanta::sandbox
