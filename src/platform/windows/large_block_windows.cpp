#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/large_block.hpp"

namespace brevanta::platform {
namespace {

constexpr std::size_t mappedFrom = std::size_t{2} << 20;

void release(char* data, std::size_t) noexcept { ::VirtualFree(data, 0, MEM_RELEASE); }

}  // namespace

// Large pages need a privilege the program doesn't hold: one committed region, which
// at least keeps the heap from copying it as it grows.
support::byteBlock largeBlock(std::size_t size) {
    if (size < mappedFrom) return support::byteBlock::fromHeap(size);
    void* region = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (region == nullptr) return support::byteBlock::fromHeap(size);
    return support::byteBlock(static_cast<char*>(region), size, release);
}

}  // namespace brevanta::platform
