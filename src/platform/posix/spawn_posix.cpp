/*
 * Assembles a child's descriptors, signal state, argument list and environment, then starts it
 * with a single posix_spawnp call. spawnChild fills two option records through the prepare
 * helpers, then builds the null-terminated argument and environment arrays. The helpers and the
 * spawn hand back an error number, and the first non-zero one ends the attempt with a message
 * naming the program. The records and arrays live on spawnChild's stack until the spawn has
 * returned.
 */
#include "platform/posix/spawn_posix.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace brevanta::platform::posix {
namespace {

// One of posix_spawn's option records, initialised and destroyed in step with its owner.
template <class Record, int (*initialise)(Record*), int (*destroy)(Record*)>
class spawnRecord {
public:
    spawnRecord() { ok_ = initialise(&record_) == 0; }
    ~spawnRecord() {
        // Only a record whose initialise call succeeded may be destroyed.
        if (ok_) destroy(&record_);
    }
    // A copy would destroy the same underlying record twice.
    spawnRecord(const spawnRecord&) = delete;
    spawnRecord& operator=(const spawnRecord&) = delete;
    bool ok() const noexcept { return ok_; }
    Record* get() noexcept { return &record_; }

private:
    Record record_{};
    bool ok_ = false;
};

using spawnActions = spawnRecord<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init, ::posix_spawn_file_actions_destroy>;
using spawnAttributes = spawnRecord<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

// Libraries open descriptors without close-on-exec (a listening socket, a keyring's
// bus connection); a child, and a browser it starts that may run for days, must not
// keep them. Returns an error number, 0 on success.
int prepareStreams(spawnActions& actions, bool nullStreams) {
    // The record remembers only that initialising failed, not the error number, so such a failure
    // is reported as lack of memory.
    if (!actions.ok()) return ENOMEM;
    auto* a = actions.get();
    if (nullStreams) {
        if (const int rc = ::posix_spawn_file_actions_addopen(a, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) return rc;
        if (const int rc = ::posix_spawn_file_actions_addopen(a, STDOUT_FILENO, "/dev/null", O_WRONLY, 0)) return rc;
        // File actions run in the child in the order they were added, so descriptor 1 is already
        // the null device when it is duplicated onto 2.
        if (const int rc = ::posix_spawn_file_actions_adddup2(a, STDOUT_FILENO, STDERR_FILENO)) return rc;
    }
#if defined(__APPLE__)
    // With POSIX_SPAWN_CLOEXEC_DEFAULT only what is named here survives.
    if (!nullStreams) {
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            if (const int rc = ::posix_spawn_file_actions_addinherit_np(a, fd)) return rc;
        }
    }
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Closes everything from descriptor 3 up and leaves the standard streams as set above.
    if (const int rc = ::posix_spawn_file_actions_addclosefrom_np(a, STDERR_FILENO + 1)) return rc;
#else
#error "no way to keep a spawned child from inheriting this process's descriptors"
#endif
    return 0;
}

int prepareAttributes(spawnAttributes& attributes, const spawnRequest& request) {
    if (!attributes.ok()) return ENOMEM;
    auto* a = attributes.get();
    sigset_t none;
    sigemptyset(&none);
    // The set calls below only store values; the child gets a value only if its flag is also set,
    // so a new attribute needs both.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (request.ownProcessGroup) flags |= POSIX_SPAWN_SETPGROUP;
#ifdef __APPLE__
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    // A signal mask survives exec: without this, a child started from a thread that blocks signals
    // would begin with them blocked.
    if (const int rc = ::posix_spawnattr_setsigmask(a, &none)) return rc;
    if (const int rc = ::posix_spawnattr_setsigdefault(a, &request.defaults)) return rc;
    if (request.ownProcessGroup) {
        // Group 0 means a new group whose id is the child's own process id.
        if (const int rc = ::posix_spawnattr_setpgroup(a, 0)) return rc;
    }
    return ::posix_spawnattr_setflags(a, flags);
}

bool withheld(const char* entry, std::span<const std::string_view> names) {
    const std::string_view text(entry);
    // Without a '=' the whole entry is the name. The match is exact: withholding "PATH" drops
    // "PATH=/bin" but keeps "PATHS=x".
    const std::string_view name = text.substr(0, text.find('='));
    return std::ranges::find(names, name) != names.end();
}

}  // namespace

support::result<pid_t> spawnChild(const spawnRequest& request) {
    const auto failed = [&request](int rc) {
        return support::failure("could not start " + request.program + ": " + std::strerror(rc));
    };
    spawnActions actions;
    spawnAttributes attributes;
    if (const int rc = prepareStreams(actions, request.nullStreams)) return failed(rc);
    if (const int rc = prepareAttributes(attributes, request)) return failed(rc);

    // posix_spawnp takes writable char pointers, so the arguments are copied into strings owned
    // here. The vector is complete before any data() pointer is taken, since growing it later
    // could move the strings. Program "ls" with args {"-l"} gives argv {"ls", "-l", nullptr}.
    std::vector<std::string> strings;
    strings.reserve(request.args.size() + 1);
    strings.push_back(request.program);
    strings.insert(strings.end(), request.args.begin(), request.args.end());
    std::vector<char*> argv;
    argv.reserve(strings.size() + 1);
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    std::vector<char*> environment;
    // The entries are borrowed from environ, not copied, so they must stay unchanged until the
    // spawn returns.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!withheld(*entry, request.withheld)) environment.push_back(*entry);
    }
    environment.push_back(nullptr);

    pid_t pid = -1;
    if (const int rc =
            ::posix_spawnp(&pid, request.program.c_str(), actions.get(), attributes.get(), argv.data(), environment.data())) {
        return failed(rc);
    }
    return pid;
}

}  // namespace brevanta::platform::posix
