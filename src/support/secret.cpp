/*
 * Keeps a text in a buffer that it allocates, wipes and frees itself. Text comes in through
 * append(), which grows the buffer by way of resize() and reserve(). Destruction, move assignment
 * and growth all give a buffer back through release(), the one place that frees it. The four
 * fields change together: without a buffer, size and capacity are zero.
 */
#include "support/secret.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace brevanta::support {
namespace {

// Volatile stores: the compiler may not drop them as dead before the memory is freed.
void zero(char* bytes, std::size_t count) noexcept {
    volatile char* p = bytes;
    for (std::size_t i = 0; i < count; ++i) p[i] = '\0';
}

}  // namespace

secret::secret(std::string_view text) { append(text); }

secret::secret(std::string&& text) : secret(std::string_view(text)) {
    // Within the capacity the string doesn't move, so this reaches every byte it owns.
    text.resize(text.capacity());
    // The delegated constructor has already copied the text, so the source can be wiped now.
    zero(text.data(), text.size());
    text.clear();
}

secret::secret(const secret& other) : secret(other.view()) {}

secret& secret::operator=(const secret& other) {
    if (this != &other) {
        // The copy is made first, so a failed allocation leaves this object as it was.
        secret copy(other);
        *this = std::move(copy);
    }
    return *this;
}

secret::secret(secret&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      resource_(std::exchange(other.resource_, nullptr)) {}

secret& secret::operator=(secret&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        resource_ = std::exchange(other.resource_, nullptr);
    }
    return *this;
}

secret::~secret() { release(); }

void secret::release() noexcept {
    if (data_ == nullptr) return;
    // The extra byte is the NUL's; the size must match the one reserve() allocated.
    zero(data_, capacity_ + 1);
    resource_->deallocate(data_, capacity_ + 1, 1);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    resource_ = nullptr;
}

void secret::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    std::pmr::memory_resource* resource = std::pmr::get_default_resource();
    auto* grown = static_cast<char*>(resource->allocate(capacity + 1, 1));
    std::memset(grown, 0, capacity + 1);
    if (size_ > 0) std::memcpy(grown, data_, size_);
    // release() resets size_, so it is saved first, and the text is copied before the old buffer
    // is wiped.
    const std::size_t size = size_;
    release();
    data_ = grown;
    size_ = size;
    capacity_ = capacity;
    resource_ = resource;
}

void secret::resize(std::size_t size) {
    // Doubling keeps repeated push_back() calls from reallocating each time: from capacity 16,
    // size 17 gives 32, while size 40 gives 40.
    if (size > capacity_) reserve(std::max(size, capacity_ * 2));
    if (size < size_) zero(data_ + size, size_ - size);
    size_ = size;
}

void secret::push_back(char c) {
    resize(size_ + 1);
    data_[size_ - 1] = c;
}

secret& secret::append(std::string_view text) {
    if (text.empty()) return *this;
    const std::size_t start = size_;
    resize(size_ + text.size());
    std::memcpy(data_ + start, text.data(), text.size());
    return *this;
}

}  // namespace brevanta::support
