/*
 * Checks that a snapshot turns a ring buffer into a plain array in time order. Update copies from
 * the ring's position, its oldest entry, to the end and then wraps to the start. A second ring is
 * optional and is unrolled by its own position.
 */
#include "gui/editors/RHistorySnapshot.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<float> Values(RAlignedArray<float>& a)
{
    return std::vector<float>(&a[0], &a[0] + a.GetCount());
}

TEST(HistorySnapshotTest, UnrollsOldestFirst)
{
    const float abc[] = {1, 2, 3};
    struct Case {
        int position;
        std::vector<float> expected;
    };
    // Position 7 lies outside the ring of three and is read as 0; wrapping it would give 1 and {2,
    // 3, 1}.
    for (const Case& c : {Case{0, {1, 2, 3}}, Case{1, {2, 3, 1}}, Case{2, {3, 1, 2}}, Case{7, {1, 2, 3}}}) {
        RHistorySnapshot s;
        s.Update(RHistoryRing{abc, 3, c.position}, nullptr);
        EXPECT_EQ(Values(s.First), c.expected) << c.position;
    }

    // Rings past the inline room, and the second ring with its own position.
    std::vector<float> long1(20), long2(11);
    for (int i = 0; i < 20; ++i)
        long1[i] = static_cast<float>(i);
    for (int i = 0; i < 11; ++i)
        long2[i] = static_cast<float>(100 + i);
    RHistorySnapshot s;
    const RHistoryRing second{long2.data(), 11, 10};
    s.Update(RHistoryRing{long1.data(), 20, 15}, &second);
    ASSERT_EQ(s.First.GetCount(), 20);
    EXPECT_EQ(s.First[0], 15.0f);
    EXPECT_EQ(s.First[19], 14.0f);
    ASSERT_EQ(s.Second.GetCount(), 11);
    // Position 10 is the last index of 11, so the copy wraps after one entry.
    EXPECT_EQ(s.Second[0], 110.0f);
    EXPECT_EQ(s.Second[1], 100.0f);

    // An empty first ring gives [0] and leaves the second array alone.
    s.Update(RHistoryRing{}, nullptr);
    EXPECT_EQ(Values(s.First), std::vector<float>{0.0f});
    EXPECT_EQ(s.Second.GetCount(), 11);
}

}  // namespace
