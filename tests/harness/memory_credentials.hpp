// An in-memory credential store for tests: entries keyed by service and user, safe
// for concurrent use, with switches that make single operations fail as an
// unavailable store would. An ended context ends every operation, as a prompt that
// was interrupted would.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/credential_store.hpp"

namespace brevanta::testing {

class memoryCredentials final : public platform::credentialStore {
public:
    enum class operation { get, set, remove };

    support::result<support::secret> Get(const support::contextRef& ctx, std::string_view service,
                                         std::string_view user) override {
        const std::lock_guard lock(mutex_);
        ++gets_;
        if (const auto ended = ctx->err()) return std::unexpected(support::wrap(*ended, "credential store read ended"));
        if (failing(operation::get)) return support::failure("credential store is unavailable");
        const auto found = entries_.find(keyOf(service, user));
        if (found == entries_.end()) return std::unexpected(platform::credentialNotFound());
        return support::secret(found->second);
    }

    support::status Set(const support::contextRef& ctx, std::string_view service, std::string_view user,
                        std::string_view secret) override {
        const std::lock_guard lock(mutex_);
        if (const auto ended = ctx->err()) return std::unexpected(support::wrap(*ended, "credential store write ended"));
        if (failing(operation::set)) return support::failure("credential store is unavailable");
        entries_[keyOf(service, user)] = std::string(secret);
        return {};
    }

    support::status Delete(const support::contextRef& ctx, std::string_view service, std::string_view user) override {
        const std::lock_guard lock(mutex_);
        if (const auto ended = ctx->err()) return std::unexpected(support::wrap(*ended, "credential store delete ended"));
        if (failing(operation::remove)) return support::failure("credential store is unavailable");
        if (entries_.erase(keyOf(service, user)) == 0) return std::unexpected(platform::credentialNotFound());
        return {};
    }

    // Makes every later call of `op` fail (or succeed again).
    void fail(operation op, bool on = true) {
        const std::lock_guard lock(mutex_);
        failing_[static_cast<int>(op)] = on;
    }

    // Test-side access that bypasses the failure switches and the call count.
    void put(std::string_view service, std::string_view user, std::string_view secret) {
        const std::lock_guard lock(mutex_);
        entries_[keyOf(service, user)] = std::string(secret);
    }
    std::optional<std::string> entry(std::string_view service, std::string_view user) const {
        const std::lock_guard lock(mutex_);
        const auto found = entries_.find(keyOf(service, user));
        if (found == entries_.end()) return std::nullopt;
        return found->second;
    }
    std::size_t size() const {
        const std::lock_guard lock(mutex_);
        return entries_.size();
    }
    // How many times Get was called, failed calls included.
    int gets() const {
        const std::lock_guard lock(mutex_);
        return gets_;
    }

private:
    using entryKey = std::pair<std::string, std::string>;
    static entryKey keyOf(std::string_view service, std::string_view user) { return {std::string(service), std::string(user)}; }
    bool failing(operation op) const { return failing_[static_cast<int>(op)]; }

    mutable std::mutex mutex_;
    std::map<entryKey, std::string> entries_;
    bool failing_[3] = {false, false, false};
    int gets_ = 0;
};

}  // namespace brevanta::testing
