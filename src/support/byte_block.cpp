/*
 * Moves ownership of a raw block between objects and gives it back through the function stored
 * with it, so heap and mapped memory share one type.
 */
#include "support/byte_block.hpp"

#include <memory>
#include <utility>

namespace brevanta::support {

byteBlock byteBlock::fromHeap(std::size_t size) {
    if (size == 0) return {};
    // The pointer leaves its unique_ptr here, and the releaser puts it into another so that
    // delete[] frees it.
    return byteBlock(std::make_unique_for_overwrite<char[]>(size).release(), size,
                     [](char* data, std::size_t) noexcept { std::unique_ptr<char[]> owned(data); });
}

byteBlock::byteBlock(byteBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      release_(std::exchange(other.release_, nullptr)) {}

byteBlock& byteBlock::operator=(byteBlock&& other) noexcept {
    if (this != &other) {
        // The old block goes back first, or its pointer would be lost.
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        release_ = std::exchange(other.release_, nullptr);
    }
    return *this;
}

byteBlock::~byteBlock() { release(); }

void byteBlock::release() noexcept {
    if (data_ != nullptr && release_ != nullptr) release_(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace brevanta::support
