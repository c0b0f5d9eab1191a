// The test app of the live reads' tests, signed in with a key or a browser session, and
// the checks every read shares: the problem inside a failure, nothing sent unsigned.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "cli/api/problem.hpp"
#include "cli/auth/credentials.hpp"
#include "service_fixture.hpp"

namespace brevanta::testing {

inline constexpr std::string_view liveKey = "brv_saved_key";

// The status of the problem an error is or wraps; 0 when there is none.
inline int problemStatus(const support::error& e) {
    const auto* p = e.find<cli::problem>();
    return p != nullptr ? p->Status : 0;
}

// The error of a failed read, or none.
template <class T>
std::optional<support::error> failureOf(const support::result<T>& r) {
    if (r) return std::nullopt;
    return r.error();
}

class liveServiceTest : public serviceTest {
protected:
    liveServiceTest() { saveKey(liveKey); }

    // A fresh store holding only a browser session, or only the key.
    void useCredential(bool browser) {
        signOut();
        if (browser) {
            saveSession(workspaceA);
        } else {
            saveKey(liveKey);
        }
    }
    void signOut() {
        store = std::make_shared<memoryCredentials>();
        t.a.credentials = store;
    }

    // Without a credential the read fails as not signed in before sending anything.
    template <class Read>
    void expectNotSignedIn(Read read) {
        signOut();
        const std::size_t before = server.requestCount();
        const std::optional<support::error> err = read();
        ASSERT_TRUE(err);
        EXPECT_TRUE(err->contains(cli::notSignedIn())) << err->message();
        EXPECT_EQ(server.requestCount(), before);
    }
};

}  // namespace brevanta::testing
