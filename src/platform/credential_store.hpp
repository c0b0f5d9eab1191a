// The operating system's credential store: secret texts addressed by a service and
// a user name. A missing entry is reported as the shared credentialNotFound error.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "support/context.hpp"
#include "support/error.hpp"
#include "support/secret.hpp"

namespace brevanta::platform {

// A store may keep an operation waiting (an unlock prompt nobody answers, a service
// that does not reply): each one ends early when `ctx` ends, with the context's error
// in its chain.
class credentialStore {
public:
    virtual ~credentialStore() = default;
    virtual support::result<support::secret> Get(const support::contextRef& ctx, std::string_view service,
                                                 std::string_view user) = 0;
    // Creates or replaces the entry.
    virtual support::status Set(const support::contextRef& ctx, std::string_view service, std::string_view user,
                                std::string_view secret) = 0;
    // Deleting a missing entry reports credentialNotFound.
    virtual support::status Delete(const support::contextRef& ctx, std::string_view service, std::string_view user) = 0;
};

// Compared by identity: `err.contains(credentialNotFound())`.
const support::error& credentialNotFound();

// The store of the operating system (the Secret Service on Linux, the user's generic
// credentials on Windows). Safe for concurrent use.
std::shared_ptr<credentialStore> systemCredentials();

}  // namespace brevanta::platform
