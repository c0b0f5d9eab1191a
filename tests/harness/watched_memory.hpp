// The default memory resource for as long as it lives, looking at every buffer handed
// back before passing it on: secrets allocate from it, so a test sees whether each of
// them went back zeroed in full.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory_resource>

namespace brevanta::testing {

class watchedMemory final : public std::pmr::memory_resource {
public:
    watchedMemory() : previous_(std::pmr::set_default_resource(this)) {}
    ~watchedMemory() override { std::pmr::set_default_resource(previous_); }
    watchedMemory(const watchedMemory&) = delete;
    watchedMemory& operator=(const watchedMemory&) = delete;

    int allocated() const noexcept { return allocated_; }
    int returned() const noexcept { return returned_; }
    // Buffers that still held a nonzero byte when they came back.
    int returnedWithData() const noexcept { return returnedWithData_; }

    // Secrets were made, and every one of them went back zeroed.
    ::testing::AssertionResult allReturnedZeroed() const {
        if (allocated_ > 0 && returned_ == allocated_ && returnedWithData_ == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << allocated_ << " buffers made, " << returned_ << " handed back, " << returnedWithData_ << " of them not zeroed";
    }

private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        ++allocated_;
        return previous_->allocate(bytes, alignment);
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
        ++returned_;
        const auto* begin = static_cast<const unsigned char*>(p);
        if (std::any_of(begin, begin + bytes, [](unsigned char c) { return c != 0; })) ++returnedWithData_;
        previous_->deallocate(p, bytes, alignment);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    std::pmr::memory_resource* previous_;
    // Secrets live on the threads of a sign-in too.
    std::atomic<int> allocated_{0};
    std::atomic<int> returned_{0};
    std::atomic<int> returnedWithData_{0};
};

}  // namespace brevanta::testing
