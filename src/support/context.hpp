// Cancellation contexts: a tree of nodes where cancelling a parent cancels its
// children, with optional deadlines. Blocking work registers a callback or waits
// on the context so that an interrupt or an expired deadline ends it promptly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "support/error.hpp"

namespace brevanta::support {

using steadyClock = std::chrono::steady_clock;

class context;
class cancelScope;
using contextRef = std::shared_ptr<context>;

// Unregisters its callback when destroyed; move-only.
class callbackRegistration {
public:
    callbackRegistration() = default;
    callbackRegistration(std::weak_ptr<context> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
    callbackRegistration(callbackRegistration&& other) noexcept;
    callbackRegistration& operator=(callbackRegistration&& other) noexcept;
    callbackRegistration(const callbackRegistration&) = delete;
    callbackRegistration& operator=(const callbackRegistration&) = delete;
    ~callbackRegistration();

    void release();

private:
    std::weak_ptr<context> owner_;
    std::uint64_t id_ = 0;
};

class context : public std::enable_shared_from_this<context> {
public:
    struct token {};  // keeps construction inside the factories below
    explicit context(token) {}
    ~context();
    context(const context&) = delete;
    context& operator=(const context&) = delete;

    bool done() const;
    // Why the context ended: canceled() or deadlineExceeded(); empty while live.
    std::optional<error> err() const;
    std::optional<steadyClock::time_point> deadline() const { return deadline_; }

    // Blocks until the context ends or the duration passes; true when it ended.
    bool waitFor(steadyClock::duration duration) const;
    void wait() const;

    // Runs `callback` once when the context ends (at once, on this thread, when it
    // already has). The callback must not block and must not touch this context.
    [[nodiscard]] callbackRegistration onDone(std::function<void()> callback);

private:
    friend class cancelScope;
    friend class callbackRegistration;
    friend contextRef backgroundContext();
    friend cancelScope withCancel(const contextRef& parent);
    friend cancelScope withDeadline(const contextRef& parent, steadyClock::time_point deadline);

    void cancel(const error& reason);
    void unregister(std::uint64_t id);
    callbackRegistration subscribe(std::function<void(const error&)> callback);
    void startDeadlineWatch();

    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::optional<error> reason_;
    std::optional<steadyClock::time_point> deadline_;
    std::map<std::uint64_t, std::function<void(const error&)>> callbacks_;
    std::uint64_t nextCallbackID_ = 1;
    callbackRegistration parentLink_;
    std::jthread deadlineWatch_;
};

// Owns a derived context: cancels it (and releases its resources) when destroyed.
class cancelScope {
public:
    explicit cancelScope(contextRef ctx) : ctx_(std::move(ctx)) {}
    cancelScope(cancelScope&&) noexcept = default;
    cancelScope& operator=(cancelScope&& other) noexcept;
    cancelScope(const cancelScope&) = delete;
    cancelScope& operator=(const cancelScope&) = delete;
    ~cancelScope();

    const contextRef& ctx() const noexcept { return ctx_; }
    void cancel() const;
    // A copyable function that cancels the context; safe to call after the scope ends.
    std::function<void()> canceller() const;

private:
    contextRef ctx_;
};

// A context that never ends by itself.
contextRef backgroundContext();
cancelScope withCancel(const contextRef& parent);
cancelScope withDeadline(const contextRef& parent, steadyClock::time_point deadline);
cancelScope withTimeout(const contextRef& parent, steadyClock::duration timeout);

}  // namespace brevanta::support
