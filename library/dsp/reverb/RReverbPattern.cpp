/*
 * Draws a reverb's delay lengths and two signed gain tables from seeded generators, so equal
 * inputs give equal tables. Build settles the three sizes and leaves early when nothing it
 * compares has changed; otherwise it fills both gain tables, then the delays, then the decay rate.
 * A table is normally drawn, shaped, ordered and then blended with the previous pattern, though
 * delays can instead be a random variation of the previous ones. The scratch arrays and the bit
 * set of taken lengths are reused from build to build.
 */
#include "dsp/reverb/RReverbPattern.h"

#include <algorithm>
#include <cmath>
#include <vector>  // the table of primes

#include "dsp/network/RNetworkSort.h"

namespace {

constexpr int32_t kPrimeCount = 10000;
// Also the zero-based index of the first prime above 10000: entry 1228 is 9973, entry 1229 is
// 10007.
constexpr int32_t kPrimesBelow10000 = 1229;
constexpr double kLn0001 = -6.907755278982137;

// The pattern's own 48-bit linear congruential generator (the drand48 constants).
struct RPatternRandom {
    uint64_t state;

    explicit RPatternRandom(int64_t seed) : state(static_cast<uint64_t>(seed) & ((uint64_t(1) << 48) - 1)) {}

    uint32_t Next()
    {
        // Overflow of the product is harmless, since wrapping at 2^64 leaves the low 48 bits
        // intact. The upper 32 of those 48 are handed out because the lowest bits of such a
        // generator repeat after short periods.
        state = (state * 25214903917ull + 11) & ((uint64_t(1) << 48) - 1);
        return static_cast<uint32_t>(state >> 16);
    }
    // In [-1, 1).
    double Signed()
    {
        const uint32_t k = Next();
        return k == 0xFFFFFFFFu ? -1.0 : static_cast<double>(k) / 2147483648.0 - 1.0;
    }
    // In [0, 1).
    double Unsigned()
    {
        const uint32_t k = Next();
        return k == 0xFFFFFFFFu ? 0.0 : static_cast<double>(k) / 4294967296.0;
    }
};

// Nearest integer, halves to even, held inside the 32-bit range.
int64_t NearestInteger(double v)
{
    // NaN differs from itself and becomes 0. Together with the two clamps below, this keeps the
    // final cast defined for any input.
    if (!(v == v))
        return 0;
    const double r = std::nearbyint(v);
    if (r > 2147483647.0)
        return 2147483647;
    if (r < -2147483648.0)
        return -2147483648LL;
    return static_cast<int64_t>(r);
}

bool Near(double a, double b)
{
    return std::fabs(a - b) < 1e-10;
}

bool SameSettings(const RReverbPatternSettings& a, const RReverbPatternSettings& b)
{
    if (a.regenerate != b.regenerate || a.seedPerInstance != b.seedPerInstance ||
        a.fixedLengths != b.fixedLengths || a.mode != b.mode || a.seed != b.seed ||
        a.delayOrder != b.delayOrder || a.gainOrderA != b.gainOrderA || a.gainOrderB != b.gainOrderB ||
        a.reverbFlags[0] != b.reverbFlags[0] || a.reverbFlags[1] != b.reverbFlags[1] || a.reverbIntegers[0] != b.reverbIntegers[0] ||
        a.reverbIntegers[1] != b.reverbIntegers[1])
        return false;
    // A NaN or infinite value fails Near even against itself, so such a setting forces a rebuild
    // on each call.
    const double pairs[][2] = {
        {a.decayTime, b.decayTime},     {a.sampleRate, b.sampleRate}, {a.size, b.size},
        {a.delayShape, b.delayShape},   {a.gainShapeA, b.gainShapeA}, {a.gainShapeB, b.gainShapeB},
        {a.delaySpread, b.delaySpread}, {a.gainBlendA, b.gainBlendA}, {a.gainBlendB, b.gainBlendB},
        {a.primeLow, b.primeLow},       {a.primeHigh, b.primeHigh},   {a.reverbValue, b.reverbValue}};
    for (const auto& p : pairs)
        if (!Near(p[0], p[1]))
            return false;
    for (int32_t i = 0; i < 6; ++i)
        if (!Near(a.reverbValues[i], b.reverbValues[i]))
            return false;
    return true;
}

int32_t Descending(int32_t first, int32_t second)
{
    return second > first ? 1 : second < first ? -1 : 0;
}

// Groups of a sorted list: g groups of w = count / g (at least 2) values, group j taking sorted
// values j, j + g, j + 2g, ...; values past g w stay at the end.
// `scratch` holds count values.
template <typename T>
void Interleave(T* values, int32_t count, int32_t groups, T* scratch)
{
    if (groups <= 1)
        return;
    const int32_t width = count / groups;
    if (width < 2)
        return;
    // The copy is needed because values is overwritten while it is being read. Sorted 1 2 3 4 5 6
    // 7 in 2 groups has width 3 and becomes 1 3 5, 2 4 6, with 7 left at the end.
    std::copy(values, values + groups * width, scratch);
    for (int32_t j = 0; j < groups; ++j)
        for (int32_t k = 0; k < width; ++k)
            values[j * width + k] = scratch[j + k * groups];
}

int32_t GroupsOf(int32_t order)
{
    if (order >= 2 && order <= 4)
        return order;
    // Orders 6, 7 and 8 give 2, 3 and 4 groups. Order 5 falls through to one group, a plain
    // descending sort.
    if (order >= 6)
        return order - 4;
    return 1;
}

void OrderDelays(int32_t* values, int32_t count, int32_t order, int32_t* scratch)
{
    if (order <= 0)
        return;
    if (order <= 4)
        SortIntegersAscending(values, count, scratch);
    else
        SortIntegers(values, count, &Descending, scratch);
    Interleave(values, count, GroupsOf(order), scratch);
}

void OrderGains(float* values, int32_t count, int32_t order, float* scratch)
{
    if (order <= 0)
        return;
    if (order <= 4)
        SortByMagnitudeAscending(values, count, scratch);
    else
        SortByMagnitudeDescending(values, count, scratch);
    Interleave(values, count, GroupsOf(order), scratch);
}

void BuildGains(RPatternArray<float>& gains, const RPatternArray<float>* previousGains, double shape,
                double blend, int32_t order, int64_t seed, float* scratch)
{
    const int32_t count = gains.Size();
    // A blend of practically 0 keeps the previous table, so the draw and the sort are skipped.
    if (previousGains && blend < 1e-10) {
        for (int32_t i = 0; i < count; ++i)
            gains[i] = (*previousGains)[i];
        return;
    }
    // Shape 0 leaves the draw uniform; shape 1 squares it, so u = -0.5 becomes -0.25. The power is
    // taken of the magnitude and the sign put back, as a negative base has no real result for
    // fractional exponents.
    const double exponent = std::exp2(shape);
    RPatternRandom random(seed);
    for (int32_t i = 0; i < count; ++i) {
        const double u = random.Signed();
        const double magnitude = std::pow(std::fabs(u), exponent);
        float value = static_cast<float>(u < 0 ? -magnitude : u > 0 ? magnitude : 0.0);
        gains[i] = value < -1.0f ? -1.0f : value > 1.0f ? 1.0f : value;
    }
    OrderGains(gains.Data(), count, order, scratch);
    if (previousGains && blend < 0.9999999999)
        for (int32_t i = 0; i < count; ++i) {
            const float before = (*previousGains)[i];
            // Blending follows the ordering, so it pairs entries by position and the result is not
            // sorted again. With blend 0.25, 0.8 before and 0.4 now give 0.7.
            gains[i] = static_cast<float>(before + (gains[i] - before) * blend);
        }
}

}  // namespace

const int32_t* RReverbPattern::Primes()
{
    // The static local is initialised once, on the first call, so the returned pointer stays valid
    // and the same afterwards.
    static const std::vector<int32_t> primes = [] {
        std::vector<int32_t> list;
        list.reserve(kPrimeCount);
        constexpr int32_t kLimit = 104730;
        std::vector<bool> composite(kLimit, false);
        for (int32_t n = 2; n < kLimit && static_cast<int32_t>(list.size()) < kPrimeCount; ++n) {
            if (composite[static_cast<size_t>(n)])
                continue;
            list.push_back(n);
            // Smaller multiples of n were already crossed out by smaller primes. The product is
            // 64-bit because n reaches 104729, whose square exceeds 32 bits.
            for (int64_t m = int64_t(n) * n; m < kLimit; m += n)
                composite[static_cast<size_t>(m)] = true;
        }
        return list;
    }();
    return primes.data();
}

int32_t RReverbPattern::SnapToPrime(int64_t length)
{
    if (length > 10006)
        return static_cast<int32_t>(std::min<int64_t>(length, 2147483647));
    const int32_t* primes = Primes();
    // The search cannot run off the table: lengths here are at most 10006, and 10007 is in it.
    return *std::lower_bound(primes, primes + kPrimeCount, static_cast<int32_t>(length < 2 ? 2 : length));
}

void RReverbPattern::SetTaken(int32_t length, bool on)
{
    const uint64_t bit = uint64_t(1) << (length & 63);
    uint64_t& word = taken[static_cast<size_t>(length) >> 6];
    word = on ? word | bit : word & ~bit;
}

bool RReverbPattern::Build(RReverbPatternOwner* owner, const RReverbPatternSettings& s, int32_t instance,
                           const RReverbPattern* previous)
{
    // These values and the stored seed are refreshed before the early return, so they change even
    // when the tables stay.
    workValues[0] = workValues[1] = 0.0;
    const int64_t offset = int64_t(1024) * instance;
    storedSeed = (s.seedPerInstance ? offset : 0) ^ int64_t(s.seed) ^ 0xAAAAAAA;
    int32_t countA = 0, countB = 0, countDelays = 0;
    if (previous) {
        countA = previous->gainCountA;
        countB = previous->gainCountB;
        countDelays = previous->delayCount;
    } else if (owner)
        owner->GetPatternCounts(countA, countB, countDelays);
    countA = std::max(countA, 0);
    countB = std::max(countB, 0);
    countDelays = std::max(countDelays, 0);

    // Without the built flag, a new pattern given default settings and zero sizes would look up to
    // date and never get its decay rate.
    if (built && SameSettings(s, settings) && gainsA.Size() == countA && gainsB.Size() == countB &&
        delays.Size() == countDelays)
        return false;

    settings = s;
    gainCountA = countA;
    gainCountB = countB;
    delayCount = countDelays;
    gainsA.Resize(countA);
    gainsB.Resize(countB);
    delays.Resize(countDelays);
    // One scratch array per element type, sized for the longest table, serves the sorts and
    // interleaving in turn.
    const int32_t longest = std::max({countA, countB, countDelays});
    integerScratch.Resize(longest);
    gainScratch.Resize(longest);
    built = true;
    // A previous pattern of other sizes cannot be varied entry by entry: build from scratch.
    if (previous && (previous->gainsA.Size() != countA || previous->gainsB.Size() != countB ||
                     previous->delays.Size() != countDelays))
        previous = nullptr;

    // The differing constants give the two gain tables and the delays separate random sequences
    // from one seed.
    BuildGains(gainsA, previous ? &previous->gainsA : nullptr, s.gainShapeA, s.gainBlendA, s.gainOrderA,
               int64_t(s.seed) ^ offset ^ 0x7777777, gainScratch.Data());
    BuildGains(gainsB, previous ? &previous->gainsB : nullptr, s.gainShapeB, s.gainBlendB, s.gainOrderB,
               int64_t(s.seed) ^ offset ^ 0x3333333, gainScratch.Data());

    RPatternRandom random(offset ^ int64_t(s.seed));
    const double spread = s.delaySpread * s.delaySpread;
    if (previous && !s.regenerate && spread < 0.9999999999) {
        for (int32_t k = 0; k < countDelays; ++k) {
            const double u = random.Signed();
            // The previous length is scaled by 2^(u spread) and moved up to a prime. With
            // delaySpread 0.5, spread is 0.25; u = 0.5 turns 1009 into 1100.3, then 1103. A spread
            // of 0 reproduces the previous lengths.
            delays[k] = SnapToPrime(NearestInteger(previous->delays[k] * std::exp2(u * spread)));
        }
    } else {
        const int32_t* primes = Primes();
        double scale = s.fixedLengths ? 1.0 : s.sampleRate / 48000.0;
        // At 48 kHz, size 0.5 gives scale 1.05, and at 96 kHz 2.1 unless the lengths are fixed.
        scale *= 2.0 * s.size + 0.05;
        const double exponent = std::exp2(s.delayShape);
        const int32_t low = static_cast<int32_t>(std::clamp(s.primeLow, 0.0, 1.0) * kPrimesBelow10000);
        const int32_t high = static_cast<int32_t>(std::clamp(s.primeHigh, 0.0, 1.0) * kPrimesBelow10000);
        for (int32_t k = 0; k < countDelays; ++k) {
            const double z = random.Unsigned();
            // Rounding can reach high itself. With low 0, high 1229, z = 0.5 and delayShape 1, the
            // index is 0.25 * 1229, rounded to 307.
            int64_t index = low + NearestInteger(std::pow(z, exponent) * (high - low));
            index = std::clamp<int64_t>(index, 0, kPrimeCount - 1);
            if (k > 0 && index < kPrimeCount - 1) {
                while (index <= kPrimeCount - 2 && IsTaken(primes[index]))
                    ++index;
            }
            int32_t length = primes[index];
            if (!Near(scale, 1.0))
                length = SnapToPrime(NearestInteger(length * scale));
            delays[k] = length;
            if (length >= 0 && length < kLengthMarks)
                SetTaken(length, true);
        }
        // The marks must be cleared while delays still holds the marked lengths, as the blend
        // below replaces them. A bit left set would affect the next build.
        for (int32_t k = 0; k < countDelays; ++k)
            if (delays[k] >= 0 && delays[k] < kLengthMarks)
                SetTaken(delays[k], false);
        OrderDelays(delays.Data(), countDelays, s.delayOrder, integerScratch.Data());
        if (previous && spread < 0.9999999999)
            for (int32_t k = 0; k < countDelays; ++k) {
                const double before = previous->delays[k];
                // Sorted new lengths blend with the previous ones by position. With spread 0.25,
                // 1009 and 2003 give 1257.5, which rounds to 1258 and snaps to 1259.
                delays[k] = SnapToPrime(NearestInteger(before + (delays[k] - before) * spread));
            }
    }

    // The natural log of the gain per sample: 48 kHz and 1 second give about -0.000144. The floor
    // of 1 prevents division by zero.
    decayPerSample = kLn0001 / std::max(s.sampleRate * s.decayTime, 1.0);
    return true;
}
