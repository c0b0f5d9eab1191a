// The credential store against a real Secret Service. SecretService and
// SecretServiceLocked run under tests/e2e/with_keyring.sh (a private, unlocked
// gnome-keyring); SecretServiceUnavailable runs with a session bus address that
// leads nowhere.
#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/credential_store.hpp"

namespace brevanta::platform {
namespace {

// Asks whether the error contains credentialNotFound(), a separate check from the equality in
// MissingEntriesAreNotFound. has_value() must be tested first, since error() is valid just on a
// failed result.
bool notFound(const support::status& s) { return !s.has_value() && s.error().contains(credentialNotFound()); }
bool notFound(const support::result<support::secret>& r) { return !r.has_value() && r.error().contains(credentialNotFound()); }

// Runs a test against the system credential store and afterwards removes what it wrote. set()
// records each service and user pair for TearDown, so a test that writes to the store directly
// must add its pairs to written_ itself, as ConcurrentUse does.
class SecretService : public ::testing::Test {
protected:
    // gtest runs this after a fatal assertion in the test body too, so a failed test also cleans
    // up. The results are dropped because an entry may already be deleted, and a pair that was set
    // twice is listed twice.
    void TearDown() override {
        for (const auto& [service, user] : written_) (void)store_->Delete(service, user);
    }

    // A service name of this test alone, so entries never leak between tests.
    std::string service(std::string_view suffix = "") const {
        std::string name = "io.brevanta.test.";
        name += ::testing::UnitTest::GetInstance()->current_test_info()->name();
        name += suffix;
        return name;
    }

    void set(const std::string& svc, const std::string& user, std::string_view secret) {
        // Recorded before the store is called, so the entry is also removed if Set writes it and
        // then reports a failure.
        written_.emplace_back(svc, user);
        const auto stored = store_->Set(svc, user, secret);
        // The assertion returns from this helper alone; the calling test carries on.
        ASSERT_TRUE(stored.has_value()) << stored.error().message();
    }

    std::string get(const std::string& svc, const std::string& user) {
        const auto got = store_->Get(svc, user);
        // Not an ASSERT, because those need a function that returns void.
        EXPECT_TRUE(got.has_value()) << got.error().message();
        // After a failed read the fallback gives an empty string to compare. The copy is made
        // before the temporary secret is destroyed at the end of the statement.
        return std::string(got.value_or("").view());
    }

    std::shared_ptr<credentialStore> store_ = systemCredentials();
    std::vector<std::pair<std::string, std::string>> written_;
};

TEST_F(SecretService, SetGetReplaceDelete) {
    const std::string svc = service();
    const std::string user = "https://api.example/default";
    set(svc, user, "bvk_live_first");
    EXPECT_EQ(get(svc, user), "bvk_live_first");

    set(svc, user, "bvk_live_second");
    EXPECT_EQ(get(svc, user), "bvk_live_second");
    // Replacing keeps one entry: a delete removes it and a second delete finds nothing.
    const auto removed = store_->Delete(svc, user);
    ASSERT_TRUE(removed.has_value()) << removed.error().message();
    EXPECT_TRUE(notFound(store_->Get(svc, user)));
    EXPECT_TRUE(notFound(store_->Delete(svc, user)));
}

TEST_F(SecretService, MissingEntriesAreNotFound) {
    EXPECT_TRUE(notFound(store_->Get(service(), "https://api.example/nobody")));
    EXPECT_TRUE(notFound(store_->Delete(service(), "https://api.example/nobody")));
    const auto missing = store_->Get(service(), "https://api.example/nobody");
    ASSERT_FALSE(missing.has_value());
    // Here the error must equal the sentinel, not merely contain it.
    EXPECT_EQ(missing.error(), credentialNotFound());
}

TEST_F(SecretService, ServicesAndUsersAreDistinct) {
    const std::string keys = service(".key");
    const std::string sessions = service(".oauth");
    const std::string a = "https://api.example/default";
    const std::string b = "https://api.example/work";
    set(keys, a, "key-a");
    set(keys, b, "key-b");
    set(sessions, a, "session-a");

    EXPECT_EQ(get(keys, a), "key-a");
    EXPECT_EQ(get(keys, b), "key-b");
    EXPECT_EQ(get(sessions, a), "session-a");
    // Of the four combinations of service and user this is the one not written. Finding it missing
    // shows that both parts of the pair are matched.
    EXPECT_TRUE(notFound(store_->Get(sessions, b)));
    // A user name that is a prefix of another is its own entry.
    EXPECT_TRUE(notFound(store_->Get(keys, "https://api.example/def")));

    // Its neighbours must survive: one shares the service, the other shares the user.
    ASSERT_TRUE(store_->Delete(keys, a).has_value());
    EXPECT_TRUE(notFound(store_->Get(keys, a)));
    EXPECT_EQ(get(keys, b), "key-b");
    EXPECT_EQ(get(sessions, a), "session-a");
}

TEST_F(SecretService, KeepsSecretsByteForByte) {
    const std::string svc = service();
    // Punctuation and quotes, a JSON document, multi-byte UTF-8 and a long value. The last is 2 +
    // 8190 = 8192 bytes.
    const std::vector<std::string> secrets = {
        "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
        R"({"access_token":"aaa.bbb.ccc","workspace":"0b7c2d1e-4f3a-4c5b-9d8e-7f6a5b4c3d2e","expires_at":"2025-03-07T18:30:00.25Z"})",
        "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac",
        "a." + std::string(8190, 'x'),
    };
    for (std::size_t i = 0; i < secrets.size(); ++i) {
        const std::string user = "user-" + std::to_string(i);
        set(svc, user, secrets[i]);
        EXPECT_EQ(get(svc, user), secrets[i]) << i;
    }
}

// On its own entry a thread must read back exactly what it wrote. On the shared entry it may see
// another thread's value, but not a mixture of two or a missing entry.
TEST_F(SecretService, ConcurrentUse) {
    const std::string svc = service();
    const std::string shared = "shared";
    constexpr int threads = 8;
    constexpr int rounds = 10;
    // Registered up front on the main thread, because written_ has no lock and the workers call
    // the store without going through set().
    for (int t = 0; t < threads; ++t) written_.emplace_back(svc, "user-" + std::to_string(t));
    written_.emplace_back(svc, shared);

    std::atomic<int> failures{0};
    std::set<std::string> sharedValues;
    // Filled before the threads start and just read by them, so it needs no lock.
    for (int t = 0; t < threads; ++t) sharedValues.insert("shared-" + std::to_string(t));
    {
        // Leaving this scope joins the threads, so the checks after it see their finished work.
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
            // The index is captured by value because the loop changes it while the thread runs.
            // The captured references stay valid, since the joins come before those locals are
            // destroyed.
            workers.emplace_back([&, t] {
                auto store = systemCredentials();
                const std::string user = "user-" + std::to_string(t);
                for (int r = 0; r < rounds; ++r) {
                    const std::string secret = "secret-" + std::to_string(t) + "-" + std::to_string(r);
                    if (!store->Set(svc, user, secret)) ++failures;
                    if (store->Get(svc, user).value_or("") != secret) ++failures;
                    if (!store->Set(svc, shared, "shared-" + std::to_string(t))) ++failures;
                    // Every value read back is one some thread wrote whole.
                    if (!sharedValues.contains(std::string(store->Get(svc, shared).value_or("").view()))) ++failures;
                    // True in rounds 2, 5 and 8, and the following round writes the entry again.
                    // Round 9 doesn't delete, as 9 % 3 is 0, so the final check finds secret-0-9
                    // for thread 0.
                    if (r % 3 == 2) {
                        if (!store->Delete(svc, user)) ++failures;
                        if (!notFound(store->Get(svc, user))) ++failures;
                    }
                }
            });
        }
    }
    EXPECT_EQ(failures.load(), 0);
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(get(svc, "user-" + std::to_string(t)), "secret-" + std::to_string(t) + "-" + std::to_string(rounds - 1));
    }
}

// Locks the default collection the way a screen lock would; there is no prompter in
// the private session, so the store cannot unlock it again.
void lockDefaultCollection() {
    // GLib expects the error pointer to start as null. The type on the next line needs its leading
    // :: because the fixture class of the same name hides libsecret's.
    GError* err = nullptr;
    ::SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err);
    ASSERT_NE(service, nullptr) << (err ? err->message : "");
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err);
    // The lookup can return null without an error when the alias names no collection, hence the
    // second text.
    ASSERT_NE(collection, nullptr) << (err ? err->message : "no default collection");
    // The list node holds a plain pointer and no reference, so freeing the list and releasing the
    // collection are separate steps.
    GList* objects = g_list_append(nullptr, collection);
    const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &err);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
    // Checked after the references are released, so a failed lock doesn't leak them.
    ASSERT_EQ(err, nullptr) << err->message;
    ASSERT_EQ(locked, 1);
}

TEST(SecretServiceLocked, LockedKeyringIsAFailureNotNotFound) {
    auto store = systemCredentials();
    const std::string svc = "io.brevanta.test.locked";
    // Stored before the lock, since a Set after it is expected to fail.
    ASSERT_TRUE(store->Set(svc, "present", "bvk_live_locked").has_value());
    lockDefaultCollection();

    const auto read = store->Get(svc, "present");
    ASSERT_FALSE(read.has_value());
    // Not found would tell a caller that nothing is stored, although the entry still exists behind
    // the lock.
    EXPECT_FALSE(read.error().contains(credentialNotFound()));
    EXPECT_NE(read.error().message().find("locked"), std::string::npos) << read.error().message();

    const auto written = store->Set(svc, "other", "bvk_live_other");
    ASSERT_FALSE(written.has_value());
    EXPECT_FALSE(written.error().contains(credentialNotFound()));

    const auto removed = store->Delete(svc, "present");
    ASSERT_FALSE(removed.has_value());
    EXPECT_FALSE(removed.error().contains(credentialNotFound()));
    EXPECT_NE(removed.error().message().find("locked"), std::string::npos) << removed.error().message();

    // An entry that does not exist at all is still simply missing.
    EXPECT_TRUE(notFound(store->Get(svc, "absent")));
    EXPECT_TRUE(notFound(store->Delete(svc, "absent")));
}

// Without a bus the store can't tell whether an entry exists, so Get, Set and Delete must each
// fail with something other than not found.
TEST(SecretServiceUnavailable, NoBusIsAFailureNotNotFound) {
    auto store = systemCredentials();
    const auto read = store->Get("io.brevanta.test", "user");
    ASSERT_FALSE(read.has_value());
    EXPECT_FALSE(read.error().contains(credentialNotFound()));
    EXPECT_FALSE(read.error().message().empty());

    const auto written = store->Set("io.brevanta.test", "user", "secret");
    ASSERT_FALSE(written.has_value());
    EXPECT_FALSE(written.error().contains(credentialNotFound()));

    const auto removed = store->Delete("io.brevanta.test", "user");
    ASSERT_FALSE(removed.has_value());
    EXPECT_FALSE(removed.error().contains(credentialNotFound()));
}

}  // namespace
}  // namespace brevanta::platform
