#include "platform/large_block.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace brevanta::platform {
namespace {

constexpr std::size_t mebibyte = std::size_t{1} << 20;

// Every size gives a block at least that large whose every byte can be written and
// read back, from the heap below a huge page and mapped above, where the last huge
// page is taken whole or left to small pages.
TEST(LargeBlock, HoldsEveryByteAskedFor) {
    const std::size_t sizes[] = {
        1, 4096, 2 * mebibyte - 1, 2 * mebibyte, 2 * mebibyte + 1, 5 * mebibyte + 1, 7 * mebibyte, 8 * mebibyte + 65,
    };
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const support::byteBlock block = largeBlock(size);
        ASSERT_NE(block.data(), nullptr);
        ASSERT_GE(block.size(), size);
        std::memset(block.data(), 'b', size);
        EXPECT_EQ(block.data()[0], 'b');
        EXPECT_EQ(block.data()[size / 2], 'b');
        EXPECT_EQ(block.data()[size - 1], 'b');
    }
}

TEST(LargeBlock, AMoveHandsTheMemoryOver) {
    support::byteBlock first = largeBlock(3 * mebibyte);
    char* const data = first.data();
    data[3 * mebibyte - 1] = 'z';
    support::byteBlock second(std::move(first));
    EXPECT_EQ(second.data(), data);
    EXPECT_EQ(first.data(), nullptr);  // NOLINT(bugprone-use-after-move): what a move leaves behind
    EXPECT_EQ(first.size(), 0U);
    support::byteBlock third = largeBlock(10);
    third = std::move(second);
    EXPECT_EQ(third.data(), data);
    EXPECT_EQ(third.data()[3 * mebibyte - 1], 'z');
}

}  // namespace
}  // namespace brevanta::platform
