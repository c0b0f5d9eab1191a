/*
 * Implements cancellation that runs from parent to child. Each context keeps its end reason and
 * its callbacks under one mutex; cancel records the first reason, wakes the waiters and then runs
 * the callbacks. A child is linked by a callback on its parent that holds only a weak reference,
 * and a deadline adds a thread that cancels the context when time runs out.
 */
#include "support/context.hpp"

#include <utility>

namespace brevanta::support {

callbackRegistration::callbackRegistration(callbackRegistration&& other) noexcept
    : owner_(std::move(other.owner_)), id_(std::exchange(other.id_, 0)) {}

callbackRegistration& callbackRegistration::operator=(callbackRegistration&& other) noexcept {
    if (this != &other) {
        release();
        owner_ = std::move(other.owner_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

callbackRegistration::~callbackRegistration() { release(); }

void callbackRegistration::release() {
    // Ids start at 1, so 0 marks an empty, moved-from or already released registration.
    if (id_ == 0) return;
    if (auto owner = owner_.lock()) owner->unregister(id_);
    owner_.reset();
    id_ = 0;
}

context::~context() {
    // The watch thread may hold the last reference while it cancels; it cannot join itself.
    if (deadlineWatch_.joinable() && deadlineWatch_.get_id() == std::this_thread::get_id()) {
        deadlineWatch_.detach();
    }
}

bool context::done() const {
    std::scoped_lock lock(mutex_);
    return reason_.has_value();
}

std::optional<error> context::err() const {
    std::scoped_lock lock(mutex_);
    return reason_;
}

bool context::waitFor(steadyClock::duration duration) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, duration, [this] { return reason_.has_value(); });
}

void context::wait() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return reason_.has_value(); });
}

callbackRegistration context::onDone(std::function<void()> callback) {
    return subscribe([callback = std::move(callback)](const error&) { callback(); });
}

callbackRegistration context::subscribe(std::function<void(const error&)> callback) {
    std::unique_lock lock(mutex_);
    if (reason_) {
        // The reason is copied and the lock dropped first, so the callback never runs with the
        // mutex held.
        const error reason = *reason_;
        lock.unlock();
        callback(reason);
        return {};
    }
    const std::uint64_t id = nextCallbackID_++;
    callbacks_.emplace(id, std::move(callback));
    return callbackRegistration(weak_from_this(), id);
}

void context::unregister(std::uint64_t id) {
    std::scoped_lock lock(mutex_);
    callbacks_.erase(id);
}

void context::cancel(const error& reason) {
    // Callbacks are moved out under the lock and run without it: one may drop the last reference
    // to a child, whose destructor unregisters here and needs the same mutex. Once they are
    // swapped out, releasing a registration no longer stops its callback.
    std::map<std::uint64_t, std::function<void(const error&)>> callbacks;
    {
        std::scoped_lock lock(mutex_);
        // The first reason wins; later calls change nothing and run no callback.
        if (reason_) return;
        reason_ = reason;
        callbacks.swap(callbacks_);
    }
    changed_.notify_all();
    for (auto& [id, callback] : callbacks) callback(reason);
}

void context::startDeadlineWatch() {
    deadlineWatch_ = std::jthread([this](std::stop_token stop) {
        std::unique_lock lock(mutex_);
        const bool ended = changed_.wait_until(lock, stop, *deadline_, [this] { return reason_.has_value(); });
        // Either the context was cancelled by other means or its destructor asked the thread to
        // stop; only a real timeout goes on.
        if (ended || stop.stop_requested()) return;
        // Keep the context alive while its callbacks run.
        auto self = weak_from_this().lock();
        lock.unlock();
        if (self) self->cancel(deadlineExceeded());
    });
}

cancelScope& cancelScope::operator=(cancelScope&& other) noexcept {
    if (this != &other) {
        // Assignment ends the context held so far, just as destroying the scope would.
        cancel();
        ctx_ = std::move(other.ctx_);
    }
    return *this;
}

cancelScope::~cancelScope() { cancel(); }

void cancelScope::cancel() const {
    if (ctx_) ctx_->cancel(canceled());
}

std::function<void()> cancelScope::canceller() const {
    // A weak reference lets the function outlive the context without keeping it alive.
    return [weak = std::weak_ptr<context>(ctx_)] {
        if (auto ctx = weak.lock()) ctx->cancel(canceled());
    };
}

contextRef backgroundContext() { return std::make_shared<context>(context::token{}); }

cancelScope withCancel(const contextRef& parent) {
    auto child = std::make_shared<context>(context::token{});
    child->deadline_ = parent->deadline();
    // If the parent has already ended, this runs at once and the child is returned already
    // cancelled with the same reason.
    child->parentLink_ = parent->subscribe([weak = std::weak_ptr<context>(child)](const error& reason) {
        if (auto c = weak.lock()) c->cancel(reason);
    });
    return cancelScope(std::move(child));
}

cancelScope withDeadline(const contextRef& parent, steadyClock::time_point deadline) {
    cancelScope scope = withCancel(parent);
    context& child = *scope.ctx();
    // A child can only shorten the inherited deadline. With a later one no thread is needed, since
    // the parent's end reaches the child anyway.
    if (!child.deadline_ || deadline < *child.deadline_) {
        child.deadline_ = deadline;
        if (!child.done()) child.startDeadlineWatch();
    }
    return scope;
}

cancelScope withTimeout(const contextRef& parent, steadyClock::duration timeout) {
    return withDeadline(parent, steadyClock::now() + timeout);
}

}  // namespace brevanta::support
