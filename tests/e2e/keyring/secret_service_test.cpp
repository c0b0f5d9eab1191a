// The credential store against a real Secret Service. SecretService,
// SecretServiceLocked and SecretServicePrompt run under tests/e2e/with_keyring.sh (a
// private, unlocked gnome-keyring); SecretServiceUnavailable runs with a session bus
// address that leads nowhere.
#include <libsecret/secret.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/credential_store.hpp"

namespace brevanta::platform {
namespace {

// Puts the store that systemCredentials() returns through Set, Get and Delete, and checks that a
// missing entry and an unusable keyring stay distinguishable: notFound accepts just an error that
// contains credentialNotFound(). The SecretService fixture remembers the entries its tests write
// and deletes them in TearDown. The locked and prompt tests store an entry first and then lock the
// default collection, an order they depend on because nothing here unlocks it again. The prompt
// tests also start a child process that leaves the unlock prompt open, and then cancel the context
// of the call held there.
bool notFound(const support::status& s) { return !s.has_value() && s.error().contains(credentialNotFound()); }
bool notFound(const support::result<support::secret>& r) { return !r.has_value() && r.error().contains(credentialNotFound()); }

// Inside this namespace the name hides libsecret's own SecretService type, which is why
// lockDefaultCollection has to write ::SecretService.
class SecretService : public ::testing::Test {
protected:
    void TearDown() override {
        // The results are dropped because finding nothing is normal here: a test may have deleted
        // the entry itself, and a user that was set twice is listed twice.
        for (const auto& [service, user] : written_) (void)store_->Delete(support::backgroundContext(), service, user);
    }

    // A service name of this test alone, so entries never leak between tests.
    std::string service(std::string_view suffix = "") const {
        // With the suffix ".key", the test ServicesAndUsersAreDistinct gets
        // "io.brevanta.test.ServicesAndUsersAreDistinct.key". It needs a running test, since
        // current_test_info() is null outside one.
        std::string name = "io.brevanta.test.";
        name += ::testing::UnitTest::GetInstance()->current_test_info()->name();
        name += suffix;
        return name;
    }

    void set(const std::string& svc, const std::string& user, std::string_view secret) {
        // Recorded before the write, so TearDown also tries the entry when Set reports a failure.
        written_.emplace_back(svc, user);
        const auto stored = store_->Set(support::backgroundContext(), svc, user, secret);
        // A fatal assertion returns from this helper alone; the test that called it carries on.
        ASSERT_TRUE(stored.has_value()) << stored.error().message();
    }

    std::string get(const std::string& svc, const std::string& user) {
        const auto got = store_->Get(support::backgroundContext(), svc, user);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The message after << is evaluated on failure only, so error() is not
        // called on a result that holds a secret.
        EXPECT_TRUE(got.has_value()) << got.error().message();
        // A failed read gives "". The copy is needed because the view belongs to the temporary
        // that value_or returns, which is gone after this statement.
        return std::string(got.value_or("").view());
    }

    std::shared_ptr<credentialStore> store_ = systemCredentials();
    // Service and user of each entry to delete afterwards; duplicates are allowed.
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
    const auto removed = store_->Delete(support::backgroundContext(), svc, user);
    ASSERT_TRUE(removed.has_value()) << removed.error().message();
    // Had the second Set added an entry instead of replacing the first, this read could still find
    // "bvk_live_first".
    EXPECT_TRUE(notFound(store_->Get(support::backgroundContext(), svc, user)));
    EXPECT_TRUE(notFound(store_->Delete(support::backgroundContext(), svc, user)));
}

TEST_F(SecretService, MissingEntriesAreNotFound) {
    EXPECT_TRUE(notFound(store_->Get(support::backgroundContext(), service(), "https://api.example/nobody")));
    EXPECT_TRUE(notFound(store_->Delete(support::backgroundContext(), service(), "https://api.example/nobody")));
    const auto missing = store_->Get(support::backgroundContext(), service(), "https://api.example/nobody");
    ASSERT_FALSE(missing.has_value());
    // notFound asks whether the error contains the sentinel; here the error itself has to compare
    // equal to it.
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
    // The one combination of two services and two users that was not written. A store that ignored
    // the service would find "key-b" here, and one that ignored the user would find "session-a".
    EXPECT_TRUE(notFound(store_->Get(support::backgroundContext(), sessions, b)));
    // A user name that is a prefix of another is its own entry.
    EXPECT_TRUE(notFound(store_->Get(support::backgroundContext(), keys, "https://api.example/def")));

    // The deleted entry shares its service with one remaining entry and its user with the other,
    // so a delete that matched on one attribute alone would take a neighbour with it.
    ASSERT_TRUE(store_->Delete(support::backgroundContext(), keys, a).has_value());
    EXPECT_TRUE(notFound(store_->Get(support::backgroundContext(), keys, a)));
    EXPECT_EQ(get(keys, b), "key-b");
    EXPECT_EQ(get(sessions, a), "session-a");
}

TEST_F(SecretService, KeepsSecretsByteForByte) {
    const std::string svc = service();
    // Punctuation that quoting could damage, a JSON document, multi-byte UTF-8, and a long value
    // of 2 + 8190 = 8192 bytes.
    const std::vector<std::string> secrets = {
        "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
        R"({"access_token":"aaa.bbb.ccc","workspace":"0b7c2d1e-4f3a-4c5b-9d8e-7f6a5b4c3d2e","expires_at":"2025-03-07T18:30:00.25Z"})",
        "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac",
        "a." + std::string(8190, 'x'),
    };
    for (std::size_t i = 0; i < secrets.size(); ++i) {
        // A user for each secret, so that no value is read back from an entry an earlier round
        // wrote.
        const std::string user = "user-" + std::to_string(i);
        set(svc, user, secrets[i]);
        EXPECT_EQ(get(svc, user), secrets[i]) << i;
    }
}

TEST_F(SecretService, ConcurrentUse) {
    const std::string svc = service();
    const std::string shared = "shared";
    constexpr int threads = 8;
    constexpr int rounds = 10;
    // The workers call the store directly and not through set(), and written_ has no lock, so the
    // entries are registered here before a thread exists.
    for (int t = 0; t < threads; ++t) written_.emplace_back(svc, "user-" + std::to_string(t));
    written_.emplace_back(svc, shared);

    std::atomic<int> failures{0};
    std::set<std::string> sharedValues;
    // Filled before the workers start and only read by them, which is why they can share it
    // without a lock.
    for (int t = 0; t < threads; ++t) sharedValues.insert("shared-" + std::to_string(t));
    {
        // The jthread destructor joins, so the closing brace of this scope waits for the workers
        // before their results are checked.
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
            // t is copied because the loop goes on changing it; what is captured by reference
            // outlives the scope that joins the threads.
            workers.emplace_back([&, t] {
                auto store = systemCredentials();
                const std::string user = "user-" + std::to_string(t);
                for (int r = 0; r < rounds; ++r) {
                    const std::string secret = "secret-" + std::to_string(t) + "-" + std::to_string(r);
                    // Failures are counted rather than asserted, so a worker goes through its
                    // remaining rounds and the total is checked once, on the main thread.
                    if (!store->Set(support::backgroundContext(), svc, user, secret)) ++failures;
                    if (store->Get(support::backgroundContext(), svc, user).value_or("") != secret) ++failures;
                    if (!store->Set(support::backgroundContext(), svc, shared, "shared-" + std::to_string(t))) ++failures;
                    // Every value read back is one some thread wrote whole.
                    if (!sharedValues.contains(
                            std::string(store->Get(support::backgroundContext(), svc, shared).value_or("").view())))
                        ++failures;
                    // Deletes after rounds 2, 5 and 8, so round 9 writes the entry again and
                    // leaves it there. The check after the threads relies on this: thread 3 must
                    // leave "secret-3-9". With 9 rounds the last one would delete, and that check
                    // would find nothing.
                    if (r % 3 == 2) {
                        if (!store->Delete(support::backgroundContext(), svc, user)) ++failures;
                        if (!notFound(store->Get(support::backgroundContext(), svc, user))) ++failures;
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
    GError* err = nullptr;
    ::SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err);
    ASSERT_NE(service, nullptr) << (err ? err->message : "");
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err);
    ASSERT_NE(collection, nullptr) << (err ? err->message : "no default collection");
    GList* objects = g_list_append(nullptr, collection);
    const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &err);
    // Frees the list nodes alone; the reference to the collection is released separately on the
    // next line.
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
    ASSERT_EQ(err, nullptr) << err->message;
    // The lock call returns how many objects it locked, and the list held one.
    ASSERT_EQ(locked, 1);
}

TEST(SecretServiceLocked, LockedKeyringIsAFailureNotNotFound) {
    auto store = systemCredentials();
    const std::string svc = "io.brevanta.test.locked";
    // Written while the keyring is still unlocked, so that there is an entry for the lock to
    // cover.
    ASSERT_TRUE(store->Set(support::backgroundContext(), svc, "present", "bvk_live_locked").has_value());
    lockDefaultCollection();

    const auto read = store->Get(support::backgroundContext(), svc, "present");
    ASSERT_FALSE(read.has_value());
    // A Secret Service search reports locked matches apart from unlocked ones, so an entry that is
    // there but locked can be told from one that is absent without unlocking anything.
    EXPECT_FALSE(read.error().contains(credentialNotFound()));
    EXPECT_NE(read.error().message().find("locked"), std::string::npos) << read.error().message();

    // A new entry has nothing to be found locked, so this checks that the write fails and that the
    // failure is not "not found", without fixing the wording.
    const auto written = store->Set(support::backgroundContext(), svc, "other", "bvk_live_other");
    ASSERT_FALSE(written.has_value());
    EXPECT_FALSE(written.error().contains(credentialNotFound()));

    const auto removed = store->Delete(support::backgroundContext(), svc, "present");
    ASSERT_FALSE(removed.has_value());
    EXPECT_FALSE(removed.error().contains(credentialNotFound()));
    EXPECT_NE(removed.error().message().find("locked"), std::string::npos) << removed.error().message();

    // An entry that does not exist at all is still simply missing.
    EXPECT_TRUE(notFound(store->Get(support::backgroundContext(), svc, "absent")));
    EXPECT_TRUE(notFound(store->Delete(support::backgroundContext(), svc, "absent")));
}

// The silent prompter (tests/e2e/keyring/prompter, named by BREVANTA_SILENT_PROMPTER) for
// as long as this lives: gnome-keyring hands it every unlock prompt, and none is ever
// answered.
class silentPrompter {
public:
    // Returns once the child has printed "ready", which it does after it owns the bus name, so a
    // prompt raised after construction finds it there. A step that fails throws.
    silentPrompter() {
        const char* program = std::getenv("BREVANTA_SILENT_PROMPTER");
        if (program == nullptr) throw std::runtime_error("BREVANTA_SILENT_PROMPTER names no program");
        std::string pattern = (std::filesystem::temp_directory_path() / "brevanta-prompts-XXXXXX").string();
        // mkstemp writes the chosen name into pattern, which is why log_ is assigned afterwards.
        // The descriptor is not needed, since the child opens the file by name.
        const int logFd = ::mkstemp(pattern.data());
        if (logFd < 0) throw std::runtime_error("no log file");
        ::close(logFd);
        log_ = pattern;

        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_addclose(&actions, ready[0]);
        // posix_spawn takes mutable char pointers, so the arguments are copied into strings that
        // live until the call is over.
        std::string programText = program;
        std::string logText = log_.string();
        char* argv[] = {programText.data(), logText.data(), nullptr};
        // The child gets this process's environment, and with it the address of the same session
        // bus.
        const int spawned = ::posix_spawn(&pid_, program, &actions, nullptr, argv, environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        if (spawned != 0) {
            ::close(ready[0]);
            throw std::runtime_error("the prompter did not start");
        }
        pollfd p{ready[0], POLLIN, 0};
        char line[16] = {};
        // Waits up to ten seconds. The parent's write end is already closed, so a child that dies
        // early makes the read return 0 instead of leaving it blocked. At most 15 bytes are read
        // into the zeroed buffer, which keeps the text terminated.
        const bool up = ::poll(&p, 1, 10'000) > 0 && ::read(ready[0], line, sizeof(line) - 1) > 0 &&
                        std::string_view(line).starts_with("ready");
        ::close(ready[0]);
        if (!up) throw std::runtime_error("the prompter did not take its bus name");
    }
    // A copy would signal and reap the same process a second time.
    silentPrompter(const silentPrompter&) = delete;
    silentPrompter& operator=(const silentPrompter&) = delete;
    ~silentPrompter() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // The log goes after the child has been reaped, because the child opens it in append mode
        // for each call and would create it again. An error in removing it is ignored, as a
        // destructor should not throw.
        std::error_code ignored;
        std::filesystem::remove(log_, ignored);
    }

    // Waits (a bounded time) until the keyring has begun `count` prompts in all.
    bool waitForPrompts(int count) const {
        // 2000 tries with 10 ms between them, so about 20 seconds before it gives up.
        for (int i = 0; i < 2000; ++i) {
            if (prompts() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    // Reads the log from the start each time and counts the lines that are exactly
    // "BeginPrompting". The prompter logs PerformPrompt and StopPrompting too, and those must not
    // count as further prompts.
    int prompts() const {
        std::ifstream in(log_);
        int begun = 0;
        for (std::string line; std::getline(in, line);) begun += line == "BeginPrompting" ? 1 : 0;
        return begun;
    }

    pid_t pid_ = -1;
    std::filesystem::path log_;
};

using storeOperation = std::function<support::status(credentialStore&, const support::contextRef&)>;

// One operation that needs an unlock. The name becomes part of the test's name, and failure is the
// text expected before ": context canceled".
struct promptCase {
    const char* name;
    storeOperation call;
    std::string failure;
};

// One keyring per case: a prompt left unanswered holds up every later one of its keyring.
class SecretServicePrompt : public ::testing::TestWithParam<promptCase> {};

TEST_P(SecretServicePrompt, AnUnlockPromptNobodyAnswersEndsWithTheContext) {
    auto store = systemCredentials();
    // Has to come before the lock: the read case needs an entry that exists but cannot be read
    // without unlocking.
    ASSERT_TRUE(store->Set(support::backgroundContext(), "io.brevanta.test.prompt", "present", "bvk_live_prompt").has_value());
    lockDefaultCollection();
    // Started before the call, so the name is already taken when the keyring looks for a prompter.
    const silentPrompter prompter;

    const support::cancelScope scope = support::withCancel(support::backgroundContext());
    // On a thread of its own, which a call that never ends must not hold up.
    auto outcome = std::make_shared<std::promise<support::status>>();
    auto ended = outcome->get_future();
    // The thread is detached and may outlive the test if an assertion returns early, so it holds
    // its own copies of the store, the promise, the context and the operation. A future taken from
    // a promise does not block in its destructor, unlike one from std::async.
    std::thread([store, outcome, ctx = scope.ctx(), call = GetParam().call] { outcome->set_value(call(*store, ctx)); }).detach();

    // Held at the unlock prompt.
    ASSERT_TRUE(prompter.waitForPrompts(1)) << "the keyring never asked for an unlock";
    // A zero wait only looks: the call must still be running, or the cancellation below would
    // prove nothing.
    EXPECT_EQ(ended.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    scope.cancel();
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the call outlived its context";
    const support::status result = ended.get();
    ASSERT_FALSE(result.has_value());
    // Both the cause and the text are checked: callers can recognize the cancellation, and the
    // message still says which operation failed.
    EXPECT_TRUE(result.error().contains(support::canceled()));
    EXPECT_EQ(result.error().message(), GetParam().failure + ": context canceled");
}

INSTANTIATE_TEST_SUITE_P(Operations, SecretServicePrompt,
                         ::testing::Values(promptCase{"read",
                                                      [](credentialStore& s, const support::contextRef& ctx) -> support::status {
                                                          // The read's value is dropped to fit the common
                                                          // signature. The return type is spelled out because
                                                          // {} and std::unexpected give the lambda nothing to
                                                          // deduce one type from.
                                                          auto got = s.Get(ctx, "io.brevanta.test.prompt", "present");
                                                          if (got) return {};
                                                          return std::unexpected(got.error());
                                                      },
                                                      "could not read from the Secret Service"},
                                           promptCase{"save",
                                                      [](credentialStore& s, const support::contextRef& ctx) {
                                                          return s.Set(ctx, "io.brevanta.test.prompt", "other", "bvk_live_new");
                                                      },
                                                      "could not save to the Secret Service"}),
                         // A delete never unlocks: it leaves locked entries alone (see SecretServiceLocked).
                         [](const ::testing::TestParamInfo<promptCase>& param) { return std::string(param.param.name); });

TEST(SecretServiceUnavailable, NoBusIsAFailureNotNotFound) {
    // Getting the store has to work even without a bus; the failure is expected from each
    // operation instead.
    auto store = systemCredentials();
    const auto read = store->Get(support::backgroundContext(), "io.brevanta.test", "user");
    ASSERT_FALSE(read.has_value());
    EXPECT_FALSE(read.error().contains(credentialNotFound()));
    EXPECT_FALSE(read.error().message().empty());

    const auto written = store->Set(support::backgroundContext(), "io.brevanta.test", "user", "secret");
    ASSERT_FALSE(written.has_value());
    EXPECT_FALSE(written.error().contains(credentialNotFound()));

    const auto removed = store->Delete(support::backgroundContext(), "io.brevanta.test", "user");
    ASSERT_FALSE(removed.has_value());
    EXPECT_FALSE(removed.error().contains(credentialNotFound()));
}

}  // namespace
}  // namespace brevanta::platform
