/*
 * Checks how an array of raw pointers grows, copies, inserts and shrinks, and who deletes the
 * items. As a rule the capacity is the smallest power of two that holds the count, and 0 when
 * empty. Removal deletes the items unless a flag asks to drop only the pointers, which the tests
 * follow through items that count their deaths.
 */
#include "core/RPointerArray.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Counts its own destructions, so tests see which items an operation deleted.
struct Tracked
{
    explicit Tracked(int* deaths) : deaths(deaths) {}
    ~Tracked() { ++*deaths; }
    int* deaths;
};

TEST(PointerArrayTest, AppendGrowsInPowersOfTwo)
{
    RPointerArray<int> array;
    int values[9] = {};
    std::vector<int> capacities;
    for (int& v : values)
    {
        array.Append(&v);
        capacities.push_back(array.GetCapacity());
    }
    // Storage grows at counts 1, 2, 3, 5 and 9: a fifth item does not fit into 4, so the capacity
    // becomes 8.
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    EXPECT_EQ(array[8], &values[8]);
}

TEST(PointerArrayTest, AssignCopiesThePointersWithTheCapacityOfTheCountRule)
{
    int deaths = 0;
    Tracked a(&deaths), b(&deaths), c(&deaths);
    struct Case
    {
        std::vector<Tracked*> source;
        int32_t capacity;
    };
    // The last case holds one pointer five times, as duplicates are allowed.
    const Case cases[] = {{{}, 0}, {{&a}, 1}, {{&a, &b}, 2}, {{&a, &b, &c}, 4}, {{&c, &c, &c, &c, &c}, 8}};
    RPointerArray<Tracked> target;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source.size());
        RPointerArray<Tracked> source;
        for (Tracked* item : c.source)
            source.Append(item);
        EXPECT_EQ(&target.Assign(source), &target);
        EXPECT_EQ(std::vector<Tracked*>(target.begin(), target.end()), c.source);
        EXPECT_EQ(target.GetCapacity(), c.capacity);
        EXPECT_EQ(source.GetCount(), static_cast<int32_t>(c.source.size()));  // the source stays
    }
    // Assigning to itself must keep the five entries of the last case and not clear them before
    // the copy.
    target.Assign(target);
    EXPECT_EQ(target.GetCount(), 5);
    EXPECT_EQ(deaths, 0);  // pointers are copied, never the items
}

TEST(PointerArrayTest, InsertCutsTheIndexAndShiftsUp)
{
    RPointerArray<int> array;
    int a = 0, b = 0, c = 0, d = 0;
    array.Append(&a);
    array.Append(&b);
    EXPECT_EQ(array.Insert(1, &c), 1);
    // An index of 99 is cut to the count, 3, and -5 to 0; the result is the index really used.
    EXPECT_EQ(array.Insert(99, &d), 3);
    EXPECT_EQ(array.Insert(-5, &d), 0);
    const std::vector<int*> expected = {&d, &a, &c, &b, &d};
    EXPECT_EQ(std::vector<int*>(array.begin(), array.end()), expected);
    EXPECT_EQ(array.GetCapacity(), 8);
}

TEST(PointerArrayTest, RemovalLeavesTheItemAndShrinksByTheRule)
{
    int deaths = 0;
    RPointerArray<Tracked> array;
    std::vector<Tracked*> items;
    for (int i = 0; i < 5; ++i)
    {
        items.push_back(new Tracked(&deaths));
        array.Append(items.back());
    }
    // Unlike Insert, removal does not cut a bad index but throws and leaves the array unchanged.
    EXPECT_THROW(array.RemoveAt(5), RException);
    EXPECT_THROW(array.RemoveAt(-1), RException);
    EXPECT_EQ(array.GetCount(), 5);

    array.RemoveAt(0, true);  // 4 left: capacity 4
    EXPECT_EQ(deaths, 0);
    delete items[0];
    EXPECT_EQ(array.GetCapacity(), 4);
    EXPECT_EQ(array[0], items[1]);

    array.Truncate(6);  // holds fewer: nothing
    EXPECT_EQ(array.GetCount(), 4);
    array.Truncate(2);  // deletes two items, capacity 2
    // One death from the delete above, plus items 3 and 4.
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(array.GetCapacity(), 2);
    array.Truncate(1, true);  // only drops
    EXPECT_EQ(deaths, 3);
    delete items[2];
    EXPECT_EQ(array.GetCapacity(), 1);

    array.Truncate(-3, true);  // below 0: empties, storage freed
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetCapacity(), 0);
    array.Append(items[1]);
    array.RemoveAt(0, true);  // the last one: storage freed
    EXPECT_EQ(array.Data(), nullptr);
    array.Append(items[1]);

    // Deletes the last item but keeps the storage, hence the capacity of 1 below.
    array.Clear(false, false);
    EXPECT_EQ(deaths, 5);
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetCapacity(), 1);
    array.Clear();
    EXPECT_EQ(array.GetCapacity(), 0);
    EXPECT_EQ(array.Data(), nullptr);
}

}  // namespace
