// A scripted terminal for loop tests: the test queues what the terminal "sends" and
// reads back what the program wrote and how it used the terminal.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "platform/terminal_session.hpp"

namespace brevanta::tui::testing {

// The loop waits in here while other threads may call wake() and the test reads the counters, so
// one mutex guards the state in each method. Queued events come out one per wait(), in the order
// they were sent.
class fakeTerminal final : public platform::terminalSession {
public:
    explicit fakeTerminal(platform::terminalSize size = {80, 24}) : size_(size) {}

    platform::terminalSize size() const override {
        std::scoped_lock lock(mutex_);
        return size_;
    }

    // Returns at most one queued event, with the wake flag merged in: after type("a") and wake(),
    // a single call reports both. A time-out is no error but an event with nothing set.
    support::result<platform::terminalEvents> wait(std::optional<std::chrono::milliseconds> timeout) override {
        std::unique_lock lock(mutex_);
        // While suspended, queued input stays put but a wake still gets through, so timers and
        // tasks can reach the loop while a child owns the terminal.
        const auto ready = [this] { return woken_ || (!suspended_ && !pending_.empty()); };
        if (timeout) {
            changed_.wait_for(lock, *timeout, ready);
        } else {
            changed_.wait(lock, ready);
        }
        platform::terminalEvents events;
        // Tested again because the wait may have ended by the time-out or a wake alone, with
        // nothing to take from the queue.
        if (!suspended_ && !pending_.empty()) {
            events = std::move(pending_.front());
            pending_.pop_front();
        }
        // Read and cleared under the same lock, so several wakes before one wait() merge into one,
        // though wakes_ counts them separately.
        events.woken = std::exchange(woken_, false);
        return events;
    }

    void wake() noexcept override {
        std::scoped_lock lock(mutex_);
        ++wakes_;
        // The flag outlasts the notification, so a wake that comes before the loop waits is not
        // lost.
        woken_ = true;
        changed_.notify_all();
    }

    support::status write(std::string_view bytes) override {
        std::scoped_lock lock(mutex_);
        written_ += bytes;
        return {};
    }

    support::status suspend() override {
        std::scoped_lock lock(mutex_);
        ++suspends_;
        suspended_ = true;
        // The marker goes into the same string as the output, which lets a test check what was
        // drawn before and after.
        written_ += "<suspend>";
        return {};
    }

    support::status resume() override {
        std::scoped_lock lock(mutex_);
        ++resumes_;
        suspended_ = false;
        written_ += "<resume>";
        // Events queued during the suspension satisfy the wait from now on.
        changed_.notify_all();
        return {};
    }

    support::status stopProcess() override {
        std::scoped_lock lock(mutex_);
        ++stops_;
        written_ += "<stop>";
        return {};
    }

    // What the terminal sends, in order.
    void type(std::string bytes) {
        platform::terminalEvents events;
        events.input = std::move(bytes);
        send(std::move(events));
    }
    void resize(platform::terminalSize size) {
        // Locks here instead of using send(), so that the size and its event change together;
        // size() reports the new size even before the event is taken.
        std::scoped_lock lock(mutex_);
        size_ = size;
        platform::terminalEvents events;
        events.resized = true;
        pending_.push_back(std::move(events));
        changed_.notify_all();
    }
    void stop(platform::stopSignal which) {
        platform::terminalEvents events;
        events.stop = which;
        send(std::move(events));
    }
    void close() {
        platform::terminalEvents events;
        events.inputClosed = true;
        send(std::move(events));
    }

    std::string written() const {
        std::scoped_lock lock(mutex_);
        return written_;
    }
    int suspends() const {
        std::scoped_lock lock(mutex_);
        return suspends_;
    }
    int resumes() const {
        std::scoped_lock lock(mutex_);
        return resumes_;
    }
    int stops() const {
        std::scoped_lock lock(mutex_);
        return stops_;
    }
    int wakes() const {
        std::scoped_lock lock(mutex_);
        return wakes_;
    }

private:
    void send(platform::terminalEvents events) {
        std::scoped_lock lock(mutex_);
        pending_.push_back(std::move(events));
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    platform::terminalSize size_;
    std::deque<platform::terminalEvents> pending_;
    bool woken_ = false;
    bool suspended_ = false;
    std::string written_;
    int suspends_ = 0;
    int resumes_ = 0;
    int wakes_ = 0;
    int stops_ = 0;
};

}  // namespace brevanta::tui::testing
