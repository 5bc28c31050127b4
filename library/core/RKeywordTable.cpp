/*
 * Builds and searches a small hash index over a fixed list of names, and holds the lists and
 * tables of the stored enumerations. Build chooses how many leading characters to hash, gives each
 * name a slot and links colliding names through chain. Find hashes the key over that same prefix
 * length and follows the chain until a full comparison matches. Both sides share Compute, so a
 * stored prefix length is valid only with the index it was built for.
 */
#include "core/RKeywordTable.h"

#include <cstring>
#include <vector>

#include "core/RStringCompare.h"

namespace RKeywordHash {

uint32_t Compute(RTextRef text, int32_t prefixLength)
{
    uint32_t h = 1;
    const int32_t n = prefixLength < text.length ? prefixLength : text.length;
    for (int32_t p = 0; p < n; ++p)
    {
        int32_t c = text[p];
        if (c >= 'A' && c <= 'Z')
            c += 32;
        // Codes 128 to 255 count as negative here, and the position factor makes letter order
        // matter. "a" at position 0 gives 1 ^ (97 * 5) = 484.
        const int32_t low = static_cast<int8_t>(static_cast<uint8_t>(c & 0xFF));
        h ^= static_cast<uint32_t>(low * (p + 5));
    }
    return h;
}

namespace {

int32_t Bucket(const char* name, int32_t prefixLength, int32_t count)
{
    return static_cast<int32_t>(Compute(RTextRef(name), prefixLength) %
                                static_cast<uint32_t>(count));
}

}  // namespace

int32_t Build(const char* const* names, int32_t count, int32_t* slots, int32_t* chain)
{
    int32_t longest = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t length = static_cast<int32_t>(std::strlen(names[i]));
        if (length > longest)
            longest = length;
    }

    std::vector<int32_t> loads(static_cast<size_t>(count));
    int32_t prefix = 1;
    if (longest >= 1)
    {
        int32_t bestPrefix = 1;
        int64_t bestCost = 2147483647;
        bool chosen = false;
        for (int32_t p = 1; p <= longest && !chosen; ++p)
        {
            std::fill(loads.begin(), loads.end(), 0);
            for (int32_t i = 0; i < count; ++i)
                ++loads[static_cast<size_t>(Bucket(names[i], p, count))];
            int64_t largest = 0;
            int64_t empty = 0;
            for (int32_t load : loads)
            {
                if (load > largest)
                    largest = load;
                if (load == 0)
                    ++empty;
            }
            const int64_t cost = empty * largest;
            // A longer prefix must be clearly better to win. If p = 4 was kept with cost 6,
            // bestCost is 7, so p = 5 needs a cost below 2. The first accepted prefix with at most
            // two names per bucket ends the search.
            if (p + cost < bestCost)
            {
                if (largest < 3)
                {
                    bestPrefix = p;
                    chosen = true;
                }
                else
                {
                    bestPrefix = p;
                    bestCost = cost + p / 4;
                }
            }
        }
        prefix = bestPrefix;
    }

    std::vector<int32_t> buckets(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
        buckets[static_cast<size_t>(i)] = Bucket(names[i], prefix, count);
        slots[i] = -1;
        // The value count lies outside the slots, so it marks the end of a chain and stops the
        // loop in Find.
        chain[i] = count;
    }
    std::vector<bool> placed(static_cast<size_t>(count), false);
    // The first name of each bucket takes the bucket's own slot, where Find starts. This pass must
    // finish before the overflow names are placed, or one of them could occupy another bucket's
    // starting slot.
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t b = buckets[static_cast<size_t>(i)];
        if (slots[b] < 0)
        {
            slots[b] = i;
            placed[static_cast<size_t>(i)] = true;
        }
    }
    int32_t cursor = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        if (placed[static_cast<size_t>(i)])
            continue;
        // There are as many slots as names, so a free slot exists while a name is unplaced and the
        // cursor stays in range.
        while (slots[cursor] >= 0)
            ++cursor;
        const int32_t slot = cursor++;
        slots[slot] = i;
        const int32_t b = buckets[static_cast<size_t>(i)];
        // Links the name directly behind the bucket's first. "MIDI" and "Audio" both hash to
        // bucket 0 of 2: "MIDI" takes slot 0, "Audio" slot 1, chain[0] becomes 1 and chain[1]
        // stays 2, the end.
        chain[slot] = chain[b];
        chain[b] = slot;
    }
    return prefix;
}

int32_t Find(const char* const* names, int32_t count, const int32_t* slots, const int32_t* chain,
             int32_t prefixLength, RTextRef key, RKeywordMatch match)
{
    // The modulo needs a count above zero; RKeywordTable::Find returns -1 for an empty table
    // before coming here.
    int32_t slot =
        static_cast<int32_t>(Compute(key, prefixLength) % static_cast<uint32_t>(count));
    // A chain visits each slot at most once; the bound only guards against a damaged index.
    for (int32_t steps = 0; slot >= 0 && slot < count && steps < count; ++steps)
    {
        const int32_t index = slots[slot];
        if (index >= 0)
        {
            // A key whose bucket is empty may start on another bucket's overflow name, so only the
            // text comparison decides a match.
            const RTextRef name(names[index]);
            const int32_t order =
                match == RKeywordMatch::Folded ? CompareFolded(key, name) : CompareAsciiNoCase(key, name);
            if (order == 0)
                return index;
        }
        slot = chain[slot];
    }
    return -1;
}

}  // namespace RKeywordHash

namespace {
// Moving an entry changes the index its name yields, and renaming one makes Find miss settings
// stored under the old name.
const char* const kCurveTypeNames[13] = {"Mode 1",   "Mode 2",   "Mode 3",   "Free 1",   "Double 1",
                                         "Double 2", "Smooth 1", "Smooth 2", "Stairs",   "Pulses",
                                         "Saw",      "Triangles", "Sines"};
const char* const kChannelModeNames[13] = {"Left + Right",
                                           "Left",
                                           "Right",
                                           "Mono",
                                           "Stereo",
                                           "Mono + Stereo",
                                           "Left + Right (neg)",
                                           "Left & zero Right",
                                           "Right & zero Left",
                                           "Mono & zero Stereo",
                                           "Stereo & zero Mono",
                                           "Surround",
                                           "Ambisonics"};
const char* const kEnvelopeModeNames[2] = {"Mode 1", "Mode 2"};
const char* const kModulatorSourceNames[2] = {"MIDI", "Audio"};
const char* const kFrequencyScaleNames[2] = {"Off", "Linear frequency"};
const char* const kGeneratorModeNames[2] = {"Normal", "Harmonics"};
const char* const kAnalysisModeNames[2] = {"Default", "Optimized"};
}  // namespace

const RKeywordTable<13>& GetCurveTypeKeywords()
{
    static const RKeywordTable<13> table(kCurveTypeNames);
    return table;
}

const RKeywordTable<13>& GetChannelModeKeywords()
{
    static const RKeywordTable<13> table(kChannelModeNames);
    return table;
}

const RKeywordTable<2>& GetEnvelopeModeKeywords()
{
    // The names differ only in their last character, yet the prefix stays 1: two names in one
    // bucket are accepted, and the comparison tells them apart.
    static const RKeywordTable<2> table(kEnvelopeModeNames);
    return table;
}

const RKeywordTable<2>& GetModulatorSourceKeywords()
{
    static const RKeywordTable<2> table(kModulatorSourceNames);
    return table;
}

const RKeywordTable<2>& GetFrequencyScaleKeywords()
{
    static const RKeywordTable<2> table(kFrequencyScaleNames);
    return table;
}

const RKeywordTable<2>& GetGeneratorModeKeywords()
{
    static const RKeywordTable<2> table(kGeneratorModeNames);
    return table;
}

const RKeywordTable<2>& GetAnalysisModeKeywords()
{
    // "d" hashes to 501 and "o" to 554, so the two names fall into separate buckets and need no
    // chain.
    static const RKeywordTable<2> table(kAnalysisModeNames);
    return table;
}
