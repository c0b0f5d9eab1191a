#if defined(__linux__)
#include <sys/prctl.h>
#else
#include <sys/resource.h>
#endif

#include <mutex>

#include "platform/core_dumps.hpp"

namespace brevanta::platform {
namespace {

// Whether a process can be dumped is one setting for the whole process, so the
// guards of all threads share one count of holders.
struct dumpSetting {
    std::mutex mutex;
    int holders = 0;
#if defined(__linux__)
    int before = 0;
#else
    rlimit before{};
#endif
};

dumpSetting& setting() {
    static dumpSetting shared;
    return shared;
}

#if defined(__linux__)
// Linux also refuses ptrace and /proc memory reads to a process that isn't dumpable.
void forbid(dumpSetting& s) {
    s.before = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}
void allowAgain(const dumpSetting& s) {
    // Only 0 and 1 can be set; a set-user-ID program's 2 stays at 0.
    if (s.before == 1) ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
}
#else
void forbid(dumpSetting& s) {
    ::getrlimit(RLIMIT_CORE, &s.before);
    rlimit none = s.before;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_CORE, &none);
}
void allowAgain(const dumpSetting& s) { ::setrlimit(RLIMIT_CORE, &s.before); }
#endif

}  // namespace

noCoreDumps::noCoreDumps() {
    dumpSetting& s = setting();
    const std::lock_guard lock(s.mutex);
    if (s.holders++ == 0) forbid(s);
}

noCoreDumps::~noCoreDumps() {
    dumpSetting& s = setting();
    const std::lock_guard lock(s.mutex);
    if (--s.holders == 0) allowAgain(s);
}

}  // namespace brevanta::platform
