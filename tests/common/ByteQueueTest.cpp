#include <gtest/gtest.h>

#include "ByteQueue.h"

namespace oz {

TEST(ByteQueueTest, CapacityKeepsOneSlotFree)
{
    bQueue q(4096);
    for (unsigned i = 0; i < 4095; ++i)
        ASSERT_EQ(q.put(static_cast<std::uint8_t>(i)), 0) << i;
    EXPECT_EQ(q.put(0xAA), 1);
    EXPECT_EQ(q.size(), 4095);
    // The refused byte is lost, not stored over the oldest one.
    EXPECT_EQ(q.peek(0), 0);
    EXPECT_EQ(q.peek(4094), static_cast<std::uint8_t>(4094));
    EXPECT_EQ(q.get(), 0);
    EXPECT_EQ(q.put(0xAA), 0);
    EXPECT_EQ(q.peek(4094), 0xAA);
}

TEST(ByteQueueTest, WrapsAroundTheEndOfStorage)
{
    bQueue q(8);
    for (std::uint8_t round = 0; round < 5; ++round) {
        for (std::uint8_t i = 0; i < 5; ++i)
            ASSERT_EQ(q.put(static_cast<std::uint8_t>(round * 10 + i)), 0);
        EXPECT_EQ(q.find(static_cast<std::uint8_t>(round * 10 + 3)), 3);
        EXPECT_EQ(q.peek(4), round * 10 + 4);
        EXPECT_EQ(q.peek(5), 0); // beyond count
        for (std::uint8_t i = 0; i < 5; ++i)
            ASSERT_EQ(q.get(), round * 10 + i);
        EXPECT_EQ(q.size(), 0);
    }
}

TEST(ByteQueueTest, SkipAndFind)
{
    bQueue q(16);
    EXPECT_EQ(q.find(1), -1); // empty
    for (std::uint8_t b : {5, 1, 7, 1, 9})
        ASSERT_EQ(q.put(b), 0);
    EXPECT_EQ(q.find(1), 1);
    EXPECT_EQ(q.find(2), -1);
    q.skip(2);
    EXPECT_EQ(q.size(), 3);
    EXPECT_EQ(q.find(1), 1);
    EXPECT_EQ(q.get(), 7);
    q.skip(2); // exactly what is held
    EXPECT_EQ(q.size(), 0);
    EXPECT_EQ(q.get(), 0);

    for (std::uint8_t b : {1, 2, 3})
        ASSERT_EQ(q.put(b), 0);
    q.skip(4); // more than held
    EXPECT_EQ(q.size(), 0);
    EXPECT_EQ(q.put(4), 0);
    EXPECT_EQ(q.peek(0), 4);

    q.clear();
    EXPECT_EQ(q.size(), 0);
    EXPECT_EQ(q.find(4), -1);
}

TEST(ByteQueueTest, WithoutStorageEveryOperationIsHarmless)
{
    bQueue q(0);
    EXPECT_EQ(q.put(1), -1);
    EXPECT_EQ(q.get(), 0);
    EXPECT_EQ(q.peek(0), 0);
    EXPECT_EQ(q.find(0), -1);
    EXPECT_EQ(q.size(), -1);
    q.skip(3);
    q.clear();
    EXPECT_EQ(q.size(), -1);

    bQueue one(1); // storage, but no room for a byte
    EXPECT_EQ(one.put(1), 1);
    EXPECT_EQ(one.size(), 0);
}

} // namespace oz
