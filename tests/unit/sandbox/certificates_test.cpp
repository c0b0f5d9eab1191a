#include "server/certificates.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace brevanta::sandbox {
namespace {

namespace fs = std::filesystem;

class CertificateDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("brevanta-certs-" + std::to_string(std::random_device{}()));
        dir_ = root_ / "state" / "tls";
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::perms mode(std::string_view name) const { return fs::status(dir_ / name).permissions() & fs::perms::mask; }

    fs::path root_;
    fs::path dir_;
};

constexpr auto secretMode = fs::perms::owner_read | fs::perms::owner_write;

TEST(Certificates, FreshMaterialVerifies) {
    const auto m = createCertificates();
    ASSERT_TRUE(m.has_value()) << m.error().message();
    EXPECT_TRUE(m->caCertificate.starts_with("-----BEGIN CERTIFICATE-----"));
    EXPECT_TRUE(m->serverKey.starts_with("-----BEGIN PRIVATE KEY-----"));
    const auto verified = verifyCertificates(*m);
    EXPECT_TRUE(verified.has_value()) << verified.error().message();
}

TEST(Certificates, MismatchedPiecesFailVerification) {
    const auto a = createCertificates();
    const auto b = createCertificates();
    ASSERT_TRUE(a.has_value() && b.has_value());
    struct mismatch {
        const char* name;
        tlsMaterial material;
    };
    const mismatch cases[] = {
        {"server signed by another authority", {a->caCertificate, a->caKey, b->serverCertificate, b->serverKey}},
        {"server key of another certificate", {a->caCertificate, a->caKey, a->serverCertificate, b->serverKey}},
        {"authority key of another authority", {a->caCertificate, b->caKey, a->serverCertificate, a->serverKey}},
        {"server certificate as authority", {a->serverCertificate, a->serverKey, a->serverCertificate, a->serverKey}},
        {"not PEM", {"junk", a->caKey, a->serverCertificate, a->serverKey}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(verifyCertificates(c.material).has_value()) << c.name;
    }
}

TEST(Certificates, FlawedServerCertificatesFailVerificationForTheirFlawOnly) {
    const auto m = createCertificates();
    ASSERT_TRUE(m.has_value()) << m.error().message();
    const struct {
        flawedCertificate flaw;
        std::string_view complaint;
    } cases[] = {
        {flawedCertificate::otherHost, "does not name 127.0.0.1 and localhost"},
        {flawedCertificate::expired, "expired"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.complaint);
        const auto flawed = issueFlawedServer(*m, c.flaw);
        ASSERT_TRUE(flawed.has_value()) << flawed.error().message();
        EXPECT_EQ(flawed->caCertificate, m->caCertificate);
        EXPECT_NE(flawed->serverCertificate, m->serverCertificate);
        const auto verified = verifyCertificates(*flawed);
        ASSERT_FALSE(verified.has_value());
        EXPECT_NE(verified.error().message().find(c.complaint), std::string::npos) << verified.error().message();
    }
}

TEST_F(CertificateDirectory, CreatesTheDirectoryAndFilesWithPrivateModes) {
    const auto m = loadOrCreateCertificates(dir_);
    ASSERT_TRUE(m.has_value()) << m.error().message();
    EXPECT_TRUE(verifyCertificates(*m).has_value());
    EXPECT_EQ(fs::status(dir_).permissions() & fs::perms::mask, fs::perms::owner_all);
    EXPECT_EQ(mode(caKeyFile), secretMode);
    EXPECT_EQ(mode(serverKeyFile), secretMode);
    std::ifstream ca(dir_ / caCertificateFile);
    const std::string onDisk((std::istreambuf_iterator<char>(ca)), std::istreambuf_iterator<char>());
    EXPECT_EQ(onDisk, m->caCertificate);
    EXPECT_FALSE(fs::exists(dir_ / "ca.key.partial"));
}

TEST_F(CertificateDirectory, ReusesValidMaterial) {
    const auto first = loadOrCreateCertificates(dir_);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    // Loosened permissions are tightened again on reuse.
    fs::permissions(dir_ / serverKeyFile, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto second = loadOrCreateCertificates(dir_);
    ASSERT_TRUE(second.has_value()) << second.error().message();
    EXPECT_EQ(second->caCertificate, first->caCertificate);
    EXPECT_EQ(second->caKey, first->caKey);
    EXPECT_EQ(second->serverCertificate, first->serverCertificate);
    EXPECT_EQ(second->serverKey, first->serverKey);
    EXPECT_EQ(mode(serverKeyFile), secretMode);
}

TEST_F(CertificateDirectory, AMissingServerCertificateIsReissuedUnderTheSameAuthority) {
    const auto first = loadOrCreateCertificates(dir_);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    fs::remove(dir_ / serverCertificateFile);
    const auto second = loadOrCreateCertificates(dir_);
    ASSERT_TRUE(second.has_value()) << second.error().message();
    EXPECT_EQ(second->caCertificate, first->caCertificate);
    EXPECT_NE(second->serverCertificate, first->serverCertificate);
    EXPECT_TRUE(verifyCertificates(*second).has_value());
    const auto third = loadOrCreateCertificates(dir_);
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(third->serverCertificate, second->serverCertificate);
}

TEST_F(CertificateDirectory, ABrokenAuthorityIsReplacedWithEverythingItSigned) {
    const auto first = loadOrCreateCertificates(dir_);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    std::ofstream(dir_ / caKeyFile, std::ios::trunc) << "damaged";
    const auto second = loadOrCreateCertificates(dir_);
    ASSERT_TRUE(second.has_value()) << second.error().message();
    EXPECT_NE(second->caCertificate, first->caCertificate);
    EXPECT_NE(second->serverCertificate, first->serverCertificate);
    EXPECT_TRUE(verifyCertificates(*second).has_value());
    EXPECT_EQ(mode(caKeyFile), secretMode);
}

}  // namespace
}  // namespace brevanta::sandbox
