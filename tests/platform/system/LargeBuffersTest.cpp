/*
 * Checks the reuse of large buffers by comparing addresses: a text or mapping is taken, filled,
 * kept and taken again, and an equal data pointer shows that the same memory came back. Keeping
 * hands the buffer over and leaves the caller's object empty. The store is reached through free
 * functions, so a buffer that one test keeps may still be there for the next.
 */
#include "platform/system/LargeBuffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using ow::LargeTextCapacity;

// The pages a kept buffer offered back may come back zeroed or as they were: either way the
// buffer must take a full write and read it back.
void FillAndCheck(char* AData, std::size_t ASize, char AByte)
{
    std::memset(AData, AByte, ASize);
    EXPECT_TRUE(std::all_of(AData, AData + ASize, [&](char c) { return c == AByte; }));
}

TEST(LargeBuffers, AKeptTextServesTheNextLargeTextThatFits)
{
    std::string first = ow::TakeLargeText(LargeTextCapacity + 1);
    ASSERT_GE(first.capacity(), LargeTextCapacity + 1);
    // Fits the capacity asked for above, so the string does not reallocate and data() below is
    // still the buffer that was taken.
    first.assign(LargeTextCapacity, 'a');
    const char* buffer = first.data();
    ow::KeepLargeText(first);
    EXPECT_TRUE(first.empty());

    std::string second = ow::TakeLargeText(LargeTextCapacity);
    EXPECT_EQ(second.data(), buffer);
    EXPECT_TRUE(second.empty());
    // Growing to the exact capacity opens the whole buffer for writing without moving it.
    second.resize(second.capacity());
    FillAndCheck(second.data(), second.size(), 'b');

    // Taken once only: the next taker gets a buffer of its own.
    std::string third = ow::TakeLargeText(LargeTextCapacity);
    EXPECT_NE(third.data(), buffer);
    ow::KeepLargeText(second);
    ow::KeepLargeText(third);
}

TEST(LargeBuffers, TheSmallestKeptTextThatFitsIsTaken)
{
    std::string small = ow::TakeLargeText(LargeTextCapacity);
    std::string large = ow::TakeLargeText(2 * LargeTextCapacity);
    const char* smallBuffer = small.data();
    const char* largeBuffer = large.data();
    // Kept large first and small last, so that a store that simply returned its latest buffer
    // would fail the next check.
    ow::KeepLargeText(large);
    ow::KeepLargeText(small);

    std::string taken = ow::TakeLargeText(LargeTextCapacity + 1);
    EXPECT_EQ(taken.data(), largeBuffer) << "the small one does not fit";
    std::string next = ow::TakeLargeText(LargeTextCapacity);
    EXPECT_EQ(next.data(), smallBuffer);
    ow::KeepLargeText(taken);
    ow::KeepLargeText(next);
}

TEST(LargeBuffers, SmallTextsAreLeftToTheAllocator)
{
    std::string text(1000, 'x');
    ow::KeepLargeText(text);
    EXPECT_TRUE(text.empty());
    std::string small = ow::TakeLargeText(1000);
    EXPECT_GE(small.capacity(), 1000u);
    EXPECT_LT(small.capacity(), LargeTextCapacity);
}

TEST(LargeBuffers, AKeptMappingServesTheNextThatFits)
{
    constexpr std::size_t size = std::size_t(8) << 20;
    ow::TMapping mapping = ow::TakeMapping(size);
    ASSERT_NE(mapping.Data(), nullptr);
    ASSERT_GE(mapping.Size(), size);
    FillAndCheck(mapping.Data(), mapping.Size(), 'a');
    const char* data = mapping.Data();
    ow::KeepMapping(mapping);
    EXPECT_EQ(mapping.Data(), nullptr);

    ow::TMapping again = ow::TakeMapping(size);
    EXPECT_EQ(again.Data(), data);
    FillAndCheck(again.Data(), again.Size(), 'b');
    // The first mapping is still held by "again", so this request for 16 MiB must get memory
    // elsewhere.
    ow::TMapping larger = ow::TakeMapping(2 * size);
    EXPECT_NE(larger.Data(), data);
    EXPECT_GE(larger.Size(), 2 * size);
}

}  // namespace
