// A block of raw bytes that nobody has written yet, taken from the heap or made
// elsewhere (such as memory the platform maps for one large buffer), and given back
// the way it was made.
#pragma once

#include <cstddef>

namespace brevanta::support {

class byteBlock {
public:
    // Gives back a block made elsewhere.
    using releaser = void (*)(char* data, std::size_t size) noexcept;

    byteBlock() noexcept = default;
    byteBlock(char* data, std::size_t size, releaser giveBack) noexcept : data_(data), size_(size), release_(giveBack) {}
    // `size` bytes from the heap, not zeroed: a buffer about to be filled isn't
    // written twice.
    static byteBlock fromHeap(std::size_t size);

    byteBlock(byteBlock&& other) noexcept;
    byteBlock& operator=(byteBlock&& other) noexcept;
    byteBlock(const byteBlock&) = delete;
    byteBlock& operator=(const byteBlock&) = delete;
    ~byteBlock();

    char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

private:
    void release() noexcept;

    char* data_ = nullptr;
    std::size_t size_ = 0;
    releaser release_ = nullptr;
};

}  // namespace brevanta::support
