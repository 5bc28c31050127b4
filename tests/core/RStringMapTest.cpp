/*
 * Checks the text hash, the case- and accent-blind text map and the 64-bit integer map. The hash
 * is held against fixed values and against a Python version of the same arithmetic. The map tests
 * then use that hash to force keys into one bucket and watch its storage move between inline room
 * and the heap. Tracked values raise a counter owned by the test when they die, so ownership shows
 * up as a number. That counter is declared before the text map, because the map's destructor still
 * writes to it.
 */
#include "core/RStringMap.h"

#include <gtest/gtest.h>

#include <string>

#include "support/RTestTools.h"

namespace
{

struct Tracked
{
    explicit Tracked(int* deaths, int id = 0) : deaths(deaths), id(id) {}
    ~Tracked() { ++*deaths; }
    int* deaths;
    int id;
};

TEST(StringMapHashTest, IsOneAtATimeOverLoweredUnits)
{
    // The published one-at-a-time value of "a".
    EXPECT_EQ(StringMapHash(RTextRef("a")), 0xca2e9442u);
    EXPECT_EQ(StringMapHash(RTextRef("A")), 0xca2e9442u);
    EXPECT_EQ(StringMapHash(RTextRef("")), 0u);
    // 8-bit and 16-bit forms of one text hash alike.
    EXPECT_EQ(StringMapHash(RTextRef("Caf\xE9")), StringMapHash(RTextRef(u"caf\u00e9")));
}

TEST(StringMapHashTest, MatchesAnIndependentImplementation)
{
    R_REQUIRE_PYTHON("sys");
    const char* script = R"(
import sys
def h(s):
    v = 0
    for ch in s:
        u = ord(ch)
        if 65 <= u <= 90: u += 32
        v = (v + u) & 0xffffffff
        v = (v + (v << 10)) & 0xffffffff
        v ^= v >> 6
    v = (v + (v << 3)) & 0xffffffff
    v ^= v >> 11
    v = (v + (v << 15)) & 0xffffffff
    return v
for s in ['The quick brown fox jumps over the lazy dog', 'Gain', 'Band 7 Q', '\u00a7x\u00bf']:
    print(h(s))
)";
    const RTest::RToolResult result = RTest::RunPython(script);
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const char16_t* keys[] = {u"The quick brown fox jumps over the lazy dog", u"Gain", u"Band 7 Q",
                              u"\u00a7x\u00bf"};
    std::string expected;
    for (const char16_t* key : keys)
        expected += std::to_string(StringMapHash(RTextRef(key))) + "\n";
    EXPECT_EQ(result.output, expected);
}

TEST(StringMapTest, FindsKeysWithoutRegardToCase)
{
    RStringMap<RString> map;
    // An unused map answers a lookup without having buckets; the first Set makes 32 of them.
    EXPECT_EQ(map.FindText(u"Gain"), nullptr);
    EXPECT_EQ(map.GetBucketCount(), 0);
    map.Set(RString("Gain"), RString(u"Verst\u00e4rkung"));
    map.Set(RString("Mix"), RString(u"Mischung"));
    EXPECT_EQ(map.GetBucketCount(), 32);
    for (const char* key : {"Gain", "GAIN", "gain"})
    {
        SCOPED_TRACE(key);
        const RString* text = map.FindText(key);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->ToUTF8String(), "Verst\xC3\xA4rkung");
    }
    EXPECT_EQ(map.FindText("Gai"), nullptr);
    // Keys that differ only in accents are one key, whatever bucket the plain hash would pick.
    map.Set(RString(u"\u00c9t\u00e9"), RString("summer"));
    ASSERT_NE(map.FindText("ete"), nullptr);
    EXPECT_EQ(map.FindText(u"ET\u00c9")->ToUTF8String(), "summer");
    EXPECT_EQ(map.GetCount(), 3);
    map.Remove("MIX");
    map.Remove("absent");
    EXPECT_EQ(map.FindText("mix"), nullptr);
    EXPECT_EQ(map.GetCount(), 2);
}

// Keys that all land in one bucket, found by their hash.
std::vector<RString> KeysOfOneBucket(int count)
{
    std::vector<RString> keys;
    // Mask 31 matches the 32 buckets made by the first Set, so these keys collide there. The list
    // opens with k0 itself, and i rises until enough keys match.
    const uint32_t bucket = StringMapHash(RTextRef("k0")) & 31;
    for (int i = 0; static_cast<int>(keys.size()) < count; ++i)
    {
        const std::string text = "k" + std::to_string(i);
        if ((StringMapHash(RTextRef(text.c_str())) & 31) == bucket)
            keys.emplace_back(text.c_str());
    }
    return keys;
}

TEST(StringMapTest, BucketsKeepFourInlineThenMoveToTheHeap)
{
    int deaths = 0;
    RStringMap<Tracked*> map;
    const std::vector<RString> keys = KeysOfOneBucket(20);
    for (int i = 0; i < 4; ++i)
        map.Set(keys[i], new Tracked(&deaths, i));
    EXPECT_TRUE(map.IsBucketInline(keys[0]));
    EXPECT_EQ(map.GetBucketCapacity(keys[0]), 4);
    // The fifth entry no longer fits the four inline places, so the bucket moves to a heap array
    // of 8.
    map.Set(keys[4], new Tracked(&deaths, 4));
    EXPECT_FALSE(map.IsBucketInline(keys[0]));
    EXPECT_EQ(map.GetBucketCapacity(keys[0]), 8);

    // Past 7 entries the place is found by bisection; all keys stay findable.
    for (int i = 5; i < 20; ++i)
        map.Set(keys[i], new Tracked(&deaths, i));
    // Twenty entries are too many for 16 places, hence 32.
    EXPECT_EQ(map.GetBucketEntryCount(keys[0]), 20);
    EXPECT_EQ(map.GetBucketCapacity(keys[0]), 32);
    for (int i = 0; i < 20; ++i)
    {
        Tracked* found = map.Find(keys[i]);
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(found->id, i);
    }
    // Entries stay sorted by the folded order.
    const RString* previous = nullptr;
    // With one bucket in use, the walk shows that bucket's own order. The pointer to the previous
    // key stays good because nothing changes the map meanwhile.
    map.ForEach([&](const RStringMap<Tracked*>::Entry& entry) {
        if (previous)
        {
            EXPECT_LE(CompareFolded(*previous, entry.key), 0);
        }
        previous = &entry.key;
    });

    // Removal deletes the value unless kept, and shrinks back inline at 4 entries.
    Tracked* kept = map.Find(keys[0]);
    // With true the value leaves the map alive and belongs to the test, whose delete makes the
    // first death. Fifteen removals by the loop bring the count to 16 and leave keys 16 to 19.
    map.Remove(keys[0], true);
    EXPECT_EQ(deaths, 0);
    delete kept;
    for (int i = 1; i < 16; ++i)
        map.Remove(keys[i]);
    EXPECT_EQ(deaths, 16);
    EXPECT_EQ(map.GetBucketEntryCount(keys[16]), 4);
    EXPECT_TRUE(map.IsBucketInline(keys[16]));
    EXPECT_EQ(map.Find(keys[17])->id, 17);

    map.Clear();
    EXPECT_EQ(deaths, 20);
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.GetBucketCount(), 0);
    // The map is usable again after Clear, which gave up its buckets.
    map.Set(RString("again"), new Tracked(&deaths));
    EXPECT_NE(map.Find("AGAIN"), nullptr);
}

TEST(StringMapTest, EqualKeysAreNotMerged)
{
    int deaths = 0;
    {
        RStringMap<Tracked*> map;
        map.Set(RString("Name"), new Tracked(&deaths, 1));
        map.Set(RString("NAME"), new Tracked(&deaths, 2));
        EXPECT_EQ(map.GetCount(), 2);
        // Remove takes out one of the two equal entries, so the other is still found. One death
        // comes from here and one from the destructor.
        map.Remove("name");
        EXPECT_EQ(map.GetCount(), 1);
        EXPECT_NE(map.Find("name"), nullptr);
    }
    EXPECT_EQ(deaths, 2) << "the destructor deletes the remaining values";
}

TEST(Int64MapTest, BucketCountAndPlacement)
{
    int deaths = 0;
    RInt64Map<Tracked> map;
    // The count is rounded up to a power of two, 5 to 8, so that the mask is the count less one.
    map.SetBucketCount(5);
    EXPECT_EQ(map.GetBucketCount(), 8);
    EXPECT_EQ(map.GetMask(), 7);
    map.SetBucketCount(2);
    EXPECT_EQ(map.GetBucketCount(), 2);
    map.DeleteAll();
    EXPECT_EQ(map.GetBucketCount(), 0);

    // The ids keep the low 8 bits of the key: -3 gives 253, while 5 and 5 + 2^33 both give 5. The
    // check that those two differ therefore compares pointers, not ids.
    for (int64_t key : {int64_t(5), int64_t(-3), int64_t(1) << 40, int64_t(5) + (int64_t(1) << 33)})
        map.Set(key, new Tracked(&deaths, static_cast<int>(key & 0xFF)));
    EXPECT_EQ(map.GetBucketCount(), 32);
    EXPECT_EQ(map.GetCount(), 4);
    EXPECT_EQ(map.Find(-3)->id, (-3) & 0xFF);
    EXPECT_EQ(map.Find(5)->id, 5);
    EXPECT_NE(map.Find(int64_t(5) + (int64_t(1) << 33)), map.Find(5)) << "same low bits, other key";
    EXPECT_EQ(map.Find(6), nullptr);

    map.SetBucketCount(1);  // buckets cut away delete their values
    EXPECT_EQ(map.GetBucketCount(), 1);
    map.DeleteAll();
    EXPECT_EQ(deaths, 4);

    map.SetAt(9, new Tracked(&deaths));
    EXPECT_NE(map.FindAt(9), nullptr);
}

}  // namespace
