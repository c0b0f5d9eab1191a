#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

#include "platform/large_block.hpp"

namespace brevanta::platform {
namespace {

constexpr std::size_t hugePage = std::size_t{2} << 20;
constexpr std::size_t smallPage = 4096;

void unmap(char* data, std::size_t size) noexcept { ::munmap(data, size); }

}  // namespace

support::byteBlock largeBlock(std::size_t size) {
    // Below one huge page, mapping buys nothing over the heap.
    if (size < hugePage) return support::byteBlock::fromHeap(size);
    // The last huge page is taken whole when at least half of it is used: a few
    // hundred kilobytes more memory, against one fault for each of its small pages.
    const std::size_t whole = size & ~(hugePage - 1);
    const std::size_t rest = size - whole;
    const std::size_t huge = rest >= hugePage / 2 ? whole + hugePage : whole;
    const std::size_t length = std::max(huge, (size + smallPage - 1) & ~(smallPage - 1));
    // A huge page needs an aligned start: map a huge page more, then give back the
    // ends.
    void* mapped = ::mmap(nullptr, length + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return support::byteBlock::fromHeap(size);
    auto* const first = static_cast<char*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(first);
    const std::size_t head = ((address + hugePage - 1) & ~(hugePage - 1)) - address;
    char* const start = first + head;
    if (head != 0) ::munmap(first, head);
    if (const std::size_t tail = hugePage - head; tail != 0) ::munmap(start + length, tail);
#if defined(MADV_HUGEPAGE)
    // Without transparent huge pages this fails, and the block works all the same.
    (void)::madvise(start, huge, MADV_HUGEPAGE);
#endif
    return support::byteBlock(start, length, unmap);
}

}  // namespace brevanta::platform
