/*
 * Pins down how the array changes its capacity and how its sort treats values that differ by less
 * than 1e-10. Small hand-written sequences show each rule, then seeded random input goes both to
 * Sort and to a Python process, and the two results must match exactly.
 */
#include "core/RDoubleArray.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RException.h"
#include "support/RTestTools.h"

namespace
{

std::vector<double> Values(const RDoubleArray& array)
{
    return std::vector<double>(array.begin(), array.end());
}

}  // namespace

TEST(DoubleArrayTest, GrowsAndShrinksByTheArrayRules)
{
    RDoubleArray array;
    std::vector<int32_t> capacities;
    for (int i = 0; i < 5; ++i)
    {
        array.Append(i);
        capacities.push_back(array.GetCapacity());
    }
    // Room doubles only when an append finds the array full: the fourth value still fits in 4, the
    // fifth needs 8.
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4, 8}));
    EXPECT_THROW(array.RemoveAt(5), RException);
    EXPECT_EQ(array.GetCount(), 5);
    array.RemoveAt(0, true);
    // Dropping from 5 values to 4 halves the room of 8; removing the last value releases the
    // buffer, so Data() is null again.
    EXPECT_EQ(array.GetCapacity(), 4);
    EXPECT_EQ(Values(array), (std::vector<double>{1, 2, 3, 4}));
    RDoubleArray copy(array);
    EXPECT_EQ(Values(copy), Values(array));
    for (int i = 0; i < 4; ++i)
        array.RemoveAt(0, true);
    EXPECT_EQ(array.GetCapacity(), 0);
    EXPECT_EQ(array.Data(), nullptr);
}

TEST(DoubleArrayTest, SortKeepsValuesCloserThanTheToleranceInTheirOrder)
{
    RDoubleArray array;
    for (double value : {1.0, 1.0 + 1e-11, 0.5})
        array.Append(value);
    array.Sort();
    EXPECT_EQ(Values(array), (std::vector<double>{0.5, 1.0, 1.0 + 1e-11}));
    RDoubleArray reversed;
    for (double value : {1.0 + 1e-11, 1.0, 0.5})
        reversed.Append(value);
    reversed.Sort();
    // An exact comparison would swap the last two values; only this input order reveals that,
    // since the first one was already ascending there.
    EXPECT_EQ(Values(reversed), (std::vector<double>{0.5, 1.0 + 1e-11, 1.0}));
}

// Python's stable sorted() with the same tolerance is the oracle, on sizes on both sides of the
// scratch's stack room. Near-equal pairs lie far from every other value, so the tolerance orders
// consistently and any stable sort must give the same sequence.
TEST(DoubleArrayTest, SortEqualsPythonsStableSort)
{
    R_REQUIRE_PYTHON("functools");
    const uint32_t seed = 20261220;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grid(0, 1000000);
    for (int32_t size : {0, 1, 2, 7, 64, 1000, 2049, 5000})
    {
        SCOPED_TRACE(testing::Message() << size << " values");
        RDoubleArray array;
        std::ostringstream input;
        // Seventeen significant digits bring every double back unchanged, so Python sorts the very
        // same values.
        input.precision(17);
        for (int32_t i = 0; i < size; ++i)
        {
            double value = grid(random) * 1e-3;
            // Every fifth value sits just above or below its predecessor: i = 4 subtracts 4e-11, i
            // = 9 adds 3e-11. Even if a grid value is drawn twice, its neighbours are about 7e-11
            // apart, still within the tolerance.
            if (i % 5 == 4)
                value = array[i - 1] + ((i % 2) ? 3e-11 : -4e-11);
            array.Append(value);
            input << value << "\n";
        }
        const RTest::RToolResult python = RTest::RunPython(
            "import sys, functools\n"
            "v = [float(t) for t in sys.stdin.read().split()]\n"
            "c = lambda a, b: 1 if a - b > 1e-10 else (-1 if b - a > 1e-10 else 0)\n"
            "print('\\n'.join(repr(x) for x in sorted(v, key=functools.cmp_to_key(c))))\n",
            {}, input.str());
        ASSERT_EQ(python.exitCode, 0) << python.errors;
        std::istringstream lines(python.output);
        std::vector<double> expected;
        for (double value; lines >> value;)
            expected.push_back(value);
        array.Sort();
        EXPECT_EQ(Values(array), expected);
    }
}
