/*
 * Exercises arrays that keep a few elements inside the object and move to the heap when they
 * outgrow that room. The tests drive them through Resize, Add, RemoveAt, moves, swaps and deep
 * copies, and after each step check count, capacity and where the storage lies. Resize sets the
 * capacity and cuts the count only when it no longer fits. The last tests cover a two-element
 * variant and an allocation that fails.
 */
#include "core/RInlineArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <utility>

namespace
{

// Eight pointers fit inline, so 8 is the last capacity without a heap block and 9 the first with
// one.
TEST(InlineArrayTest, ResizeMovesBetweenInlineRoomAndHeap)
{
    RSmallPointerArray<int> array;
    int values[12] = {};
    array.Resize(8);
    for (int i = 0; i < 8; ++i)
        array.Add(&values[i]);
    EXPECT_TRUE(array.IsInline());

    array.Resize(9);  // to the heap, elements kept
    EXPECT_FALSE(array.IsInline());
    EXPECT_EQ(array.GetCount(), 8);
    EXPECT_EQ(array[7], &values[7]);

    array.Resize(3);  // back inline with the first three
    EXPECT_TRUE(array.IsInline());
    EXPECT_EQ(array.GetCapacity(), 3);
    EXPECT_EQ(array.GetCount(), 3);
    EXPECT_EQ(array[2], &values[2]);

    array.Resize(0);
    EXPECT_EQ(array.Data(), nullptr);
    EXPECT_EQ(array.GetCount(), 0);
}

// Capacity grows one by one up to the 8 inline floats and doubles after that: the 9th Add gives
// 16, the 17th gives 32. At raises for index 20 because the count is 20, although the capacity of
// 32 has room there.
TEST(InlineArrayTest, AddFollowsTheOwnersCapacityRule)
{
    RAlignedArray<float> array;
    int32_t capacities[20];
    for (int i = 0; i < 20; ++i)
    {
        array.Add(static_cast<float>(i));
        capacities[i] = array.GetCapacity();
        if (i >= 8)
        {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(array.Data()) % 32, 0u) << "heap storage is 32-byte aligned";
        }
    }
    const int32_t expected[20] = {1, 2, 3, 4, 5, 6, 7, 8, 16, 16, 16, 16, 16, 16, 16, 16, 32, 32, 32, 32};
    EXPECT_TRUE(std::equal(capacities, capacities + 20, expected));
    EXPECT_EQ(array[19], 19.0f);
    EXPECT_THROW(array.At(20), RException);
}

// The events' pending queues remove their entries this way: an index outside the queue is a
// programming error and raises; with shrink the storage follows the count.
TEST(InlineArrayTest, RemoveAtRaisesOutsideTheArrayAndShrinksOnRequest)
{
    struct Entry
    {
        void* sender;
        void* control;
        int64_t value;
    };
    static_assert(sizeof(Entry) == 24);
    RInlineArray<Entry, 1> queue;
    for (int64_t i = 0; i < 5; ++i)
        queue.Add(Entry{nullptr, nullptr, i});
    EXPECT_EQ(queue.GetCapacity(), 8);
    // The valid indexes are 0 to 4, so these are the nearest ones outside on either side. A
    // refused removal leaves the count at 5.
    for (int32_t index : {-1, 5})
    {
        try
        {
            queue.RemoveAt(index);
            ADD_FAILURE() << index;
        }
        catch (const RException& e)
        {
            EXPECT_EQ(e.GetMessageUTF8(), "Index out of range.");
        }
    }
    EXPECT_EQ(queue.GetCount(), 5);
    // Entries 1 to 4 move down one place in order, and the capacity drops from 8 to the new count
    // of 4.
    queue.RemoveAt(0, true);
    EXPECT_EQ(queue.GetCount(), 4);
    EXPECT_EQ(queue.GetCapacity(), 4);
    EXPECT_EQ(queue[0].value, 1);
    EXPECT_EQ(queue[3].value, 4);
}

// Inline elements live inside the object, so a move can't just take over the pointer: it would
// still point into the source. The new array has to point at its own room, and the source ends
// empty.
TEST(InlineArrayTest, MovingRepointsInlineStorage)
{
    RAlignedArray<double> source;
    source.Add(1.5);
    source.Add(2.5);
    RAlignedArray<double> moved(std::move(source));
    EXPECT_EQ(moved.Data(), &moved[0]);
    EXPECT_NE(static_cast<const void*>(moved.Data()), static_cast<const void*>(source.Data()));
    EXPECT_EQ(moved[1], 2.5);
    EXPECT_EQ(source.GetCount(), 0);

    RAlignedArray<double> copy(moved);
    copy[0] = 9.0;
    EXPECT_EQ(moved[0], 1.5);
}

// One side is on the heap and the other inline, so the swap hands over the block in one direction
// and carries the single element across in the other. Swapping an array with itself must leave it
// unchanged.
TEST(InlineArrayTest, SwapExchangesInlineAndHeapStorage)
{
    RInlineArray<int32_t, 4> small, large;
    small.Add(7);
    for (int32_t i = 0; i < 20; ++i)
        large.Add(i);
    const int32_t* heap = large.Data();
    small.Swap(large);
    EXPECT_EQ(small.Data(), heap);  // the heap block changed hands, not copied
    EXPECT_EQ(small.GetCount(), 20);
    EXPECT_EQ(small[19], 19);
    EXPECT_TRUE(large.IsInline());
    EXPECT_EQ(large.Data(), &large[0]);
    ASSERT_EQ(large.GetCount(), 1);
    EXPECT_EQ(large[0], 7);
    small.Swap(small);
    EXPECT_EQ(small.GetCount(), 20);
}

struct Point
{
    double x;
    double y;
};

// AssignCopies makes new Points, so pointers differ while values match. The target takes on the
// source's capacity: 16 after ten Adds, 3 after three, which brings the array back inline.
// Assigning an array to itself keeps its ten items.
TEST(InlineArrayTest, AssignCopiesDeepCopiesOwnedItems)
{
    RSmallPointerArray<Point> points;
    for (int i = 0; i < 10; ++i)
        points.Add(new Point{double(i), 0});
    RSmallPointerArray<Point> copy;
    copy.Add(new Point{-1, -1});
    copy.AssignCopies(points);
    EXPECT_EQ(copy.GetCount(), 10);
    EXPECT_EQ(copy.GetCapacity(), 16);
    EXPECT_NE(copy[3], points[3]);
    EXPECT_EQ(copy[3]->x, 3.0);

    RSmallPointerArray<Point> few;
    few.AssignCopies(copy);
    few.AssignCopies(few);
    EXPECT_EQ(few.GetCount(), 10);
    RSmallPointerArray<Point> three;
    for (int i = 0; i < 3; ++i)
        three.Add(new Point{0, 0});
    few.AssignCopies(three);
    EXPECT_EQ(few.GetCapacity(), 3);
    EXPECT_TRUE(few.IsInline());
}

}  // namespace

namespace
{
// Large on purpose: 4096 bytes times 2^30 elements makes 2^42 bytes, while the element count still
// fits an int.
struct Record
{
    char bytes[4096];
};
} // namespace

TEST(SmallArrayTest, TwoElementArraysKeepTheirElementsAcrossResizes)
{
    RSmallAlignedArray<float> gains;
    gains.Resize(2);
    // Resize only makes room; the count has to be raised before the elements are used.
    gains.SetCount(2);
    gains[0] = 1.5f;
    gains[1] = -2.5f;
    gains.Resize(5);
    EXPECT_FALSE(gains.IsInline());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(gains.Data()) % 32, 0u);
    EXPECT_EQ(gains[0], 1.5f);
    EXPECT_EQ(gains[1], -2.5f);
    gains.Resize(1);
    EXPECT_TRUE(gains.IsInline());
    EXPECT_EQ(gains[0], 1.5f);
    gains.Resize(0);
    EXPECT_EQ(gains.Data(), nullptr);

    // Each of these inputs gives the next power of two strictly above it, so 4 gives 8 and not 4.
    EXPECT_EQ(ChannelArrayCapacityFor(0), 1);
    EXPECT_EQ(ChannelArrayCapacityFor(1), 2);
    EXPECT_EQ(ChannelArrayCapacityFor(2), 4);
    EXPECT_EQ(ChannelArrayCapacityFor(4), 8);
}

#if defined(__SANITIZE_ADDRESS__)
#define R_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// This test sits in its own #if because a compiler without __has_feature could not parse it in the
// #elif condition.
#define R_ADDRESS_SANITIZER 1
#endif
#endif
// A sanitizer build aborts on the huge request instead of returning null.
#ifndef R_ADDRESS_SANITIZER
TEST(SmallArrayTest, GrowthThatFailsLeavesTheArrayAsItWas)
{
    RSmallArray<Record> records;
    // Growing to index 1 makes both elements exist, so count and capacity are 2 and still inline.
    records.GrowToIndex(1);
    records[0].bytes[0] = 42;
    EXPECT_THROW(records.Resize(1 << 30), std::bad_alloc); // 4 TiB
    EXPECT_EQ(records.GetCapacity(), 2);
    EXPECT_EQ(records.GetCount(), 2);
    EXPECT_TRUE(records.IsInline());
    EXPECT_EQ(records[0].bytes[0], 42);
}
#endif
