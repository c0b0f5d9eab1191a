/*
 * Provides the single shared error that reports a missing credential.
 */
#include "platform/credential_store.hpp"

namespace brevanta::platform {

// Built once, on first call; a fresh error each time would break identity comparison.
const support::error& credentialNotFound() {
    static const support::error shared = support::newError("credential not found");
    return shared;
}

}  // namespace brevanta::platform
