// The permutation against python's itertools (every order of 1 to 8 elements and the two ends
// at 12), its removal and move, and its stored form including damaged indexes.

#include "plugin/RPermutation.h"

#include <gtest/gtest.h>

#include <vector>

#include "io/RXmlElement.h"
#include "support/RTestTools.h"

namespace {

// Copies just the first count entries, so the comparisons below ignore whatever the array holds
// beyond them.
std::vector<int32_t> Order(const RPermutation& p)
{
    return std::vector<int32_t>(p.order.begin(), p.order.begin() + p.count);
}

// For each order python lists: its factorial-base index (least significant digit first, digit
// p the rank of the element at p among those left), then the order itself.
const char* const kPermutations = R"(
import itertools, math
rows = []
for n in [int(a) for a in args]:
    orders = list(itertools.permutations(range(n))) if n <= 8 else [tuple(range(n)), tuple(range(n - 1, -1, -1))]
    for order in orders:
        left = list(range(n)); index = 0; radix = 1
        for p, e in enumerate(order):
            index += left.index(e) * radix; radix *= n - p; left.remove(e)
        rows.append([n, index] + list(order))
seen = {}
for r in rows:
    seen.setdefault(r[0], set()).add(r[1])
for n, s in seen.items():
    assert n > 8 or s == set(range(math.factorial(n)))
emit([v for r in rows for v in r])
)";

// Checks both directions on one object: Decode turns an index into an order, Encode turns that
// order back into the index. For example, the order 2 0 1 has ranks 2, 0, 0 with place values 1,
// 3, 6, so its index is 2.
TEST(RPermutationTest, DecodeAndEncodeMatchPythonsPermutations)
{
    R_REQUIRE_PYTHON("numpy");
    const std::vector<double> rows =
        RTest::RunNumpy(kPermutations, {}, {"1", "2", "3", "4", "5", "6", "7", "8", "12"});
    ASSERT_FALSE(rows.empty());
    size_t checked = 0;
    RPermutation p;
    // The rows arrive as one flat list of n, index and n elements. The body advances at by 2 + n,
    // so the loop header counts rows instead.
    for (size_t at = 0; at < rows.size(); ++checked) {
        const int32_t n = int32_t(rows[at]);
        // The largest index here is 12! - 1 = 479001599, which a double holds exactly and an
        // int32_t has room for.
        const int32_t index = int32_t(rows[at + 1]);
        const std::vector<int32_t> order(rows.begin() + at + 2, rows.begin() + at + 2 + n);
        at += 2 + n;
        p.Reset(n);
        p.index = index;
        p.Decode();
        ASSERT_EQ(Order(p), order) << "n " << n << " index " << index;
        // Overwritten so that Encode must compute the index from the order; otherwise the value
        // set before Decode would pass by itself.
        p.index = -1;
        p.Encode();
        ASSERT_EQ(p.index, index) << "n " << n;
    }
    // The sum of 1! to 8!, plus the two orders of 12. It catches a script that returns too few
    // rows, which the loop alone would accept.
    EXPECT_EQ(checked, 1u + 2 + 6 + 24 + 120 + 720 + 5040 + 40320 + 2);
}

TEST(RPermutationTest, LargeIndexesDecodeModuloTheFactorial)
{
    RPermutation p;
    p.Reset(12);
    p.index = RPermutation::kMaxIndex;
    p.Decode();
    EXPECT_EQ(Order(p), (std::vector<int32_t>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    // A normalised 1.0 on three elements: 479001599 mod 6 = 5.
    p.Reset(3);
    // Remainder 5 splits into 2 + 1 * 3: rank 2 among 0 1 2, then rank 1 among 0 1, which gives 2
    // 1 0.
    p.index = RPermutation::kMaxIndex;
    p.Decode();
    EXPECT_EQ(Order(p), (std::vector<int32_t>{2, 1, 0}));
    // A negative index gives the identity order; it is not wrapped round to a remainder.
    p.index = -7;
    p.Decode();
    EXPECT_EQ(Order(p), (std::vector<int32_t>{0, 1, 2}));
    // A count above 12 is cut to 12. 13! would no longer fit the 32-bit index.
    p.Reset(40);
    EXPECT_EQ(p.count, 12);
}

TEST(RPermutationTest, RemoveAndMoveKeepTheIndexInStep)
{
    RPermutation p;
    p.Reset(3);
    p.index = 2;  // 2 0 1
    p.Decode();
    // The two elements left are renumbered without a gap, so the order is again made of 0 and 1. 1
    // 0 has rank 1 in its first place, hence index 1.
    p.Remove(1);
    EXPECT_EQ(Order(p), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(p.index, 1);
    p.Remove(5);  // outside: nothing
    EXPECT_EQ(p.count, 2);

    // Each case starts from the identity of five. The element at from ends at position to and
    // those between shift by one; a position outside 0 to 4 on either side changes nothing.
    struct Case {
        int32_t from, to;
        std::vector<int32_t> order;
    } cases[] = {
        {0, 3, {1, 2, 3, 0, 4}}, {4, 1, {0, 4, 1, 2, 3}}, {2, 2, {0, 1, 2, 3, 4}},
        {1, 0, {1, 0, 2, 3, 4}}, {0, 5, {0, 1, 2, 3, 4}}, {-1, 2, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        p.Reset(5);
        p.Move(c.from, c.to);
        EXPECT_EQ(Order(p), c.order);
        // A second object receives the index alone. If Move changed the order without encoding it
        // again, the decoded order would differ.
        RPermutation decoded;
        decoded.Reset(5);
        decoded.index = p.index;
        decoded.Decode();
        EXPECT_EQ(Order(decoded), c.order);
    }
}

TEST(RPermutationTest, StoredOrderIsWrittenOnlyWhenNotZeroAndDamagedOnesLoadSafely)
{
    RXmlElement element(RString("Plugin"));
    RPermutation p;
    p.Reset(4);
    // The identity has index 0 and leaves no attribute behind, so a missing attribute has to load
    // as index 0; the end of the test checks that.
    p.Store(RStorer{1, &element}, "Order");
    EXPECT_EQ(element.FindAttribute("Order"), nullptr);
    p.Move(0, 3);
    p.Store(RStorer{1, &element}, "Order");
    ASSERT_NE(element.FindAttribute("Order"), nullptr);
    // The order is now 1 2 3 0 with ranks 1, 1, 1, 0 and place values 1, 4, 12, 24, so the stored
    // index is 1 + 4 + 12 = 17.
    const int32_t stored = element.FindAttribute("Order")->GetValue().GetInt32();
    EXPECT_EQ(stored, p.index);

    // Four elements have 24 orders, so loading keeps 0 to 23, reduces larger values modulo 24 (127
    // becomes 7) and turns negative ones into 0.
    struct Case {
        int32_t stored;
        int32_t loaded;
    } cases[] = {{stored, stored},
                 {23, 23},
                 {24, 0},
                 {24 * 5 + 7, 7},
                 {-1, 0},
                 {-2147483647 - 1, 0},
                 {2147483647, 2147483647 % 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        RVariant v;
        v.SetInt32(c.stored);
        element.SetAttribute("Order", v);
        RPermutation loaded;
        // The count must be set before loading, since it decides the factorial that the stored
        // value is reduced by.
        loaded.Reset(4);
        loaded.Store(RStorer{0, &element}, "Order");
        EXPECT_EQ(loaded.index, c.loaded);
        RPermutation expected;
        expected.Reset(4);
        expected.index = c.loaded;
        expected.Decode();
        EXPECT_EQ(Order(loaded), Order(expected));
    }
    RXmlElement empty(RString("Plugin"));
    RPermutation loaded;
    loaded.Reset(4);
    // A nonzero start shows that loading without the attribute resets the index and order instead
    // of leaving them.
    loaded.index = 9;
    loaded.Store(RStorer{0, &empty}, "Order");
    EXPECT_EQ(loaded.index, 0);
    EXPECT_EQ(Order(loaded), (std::vector<int32_t>{0, 1, 2, 3}));
}

}  // namespace
