// Cubic resampling at fixed-point positions, the spectral slope and the rolling byte scrambler,
// compiled once per instruction-set level.

#include <cstring>

#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RSimd.h"

namespace RPrimitives::R_ISA_NS {

using namespace simd;

namespace {

// The scrambler's fixed addend and mask. Scrambled data is stored by some components and read by
// others, so these two bytes must never change.
constexpr uint32_t kScrambleAddend = 0x3D;
constexpr uint32_t kScrambleMask = 0xA5;

constexpr int32_t kPositionChunk = 1024;
constexpr double kFixedOne = 4294967296.0;  // 2^32: one sample in 32.32 fixed point

// Uniform Catmull-Rom through b and c (a and d are the outer neighbours), at fraction t.
template <typename T>
inline T CatmullRom(T a, T b, T c, T d, T t)
{
    const T half = Like(t, 0.5f);
    const T c1 = Mul(Sub(c, a), half);
    const T c2 = Sub(Sub(Add(Mul(Like(t, 2.0f), c), a), Mul(Like(t, 2.5f), b)), Mul(half, d));
    const T c3 = Mul(half, Sub(Add(Mul(Like(t, 3.0f), Sub(b, c)), d), a));
    return MulAdd(t, MulAdd(t, MulAdd(t, c3, c2), c1), b);
}

inline int64_t IntegerOf(int64_t position)
{
    return position >> 32;
}

// The fraction as a float from its 24 leading bits (all a float holds), so that every level
// converts it exactly and a fraction never rounds up to a whole sample.
inline float FractionOf(int64_t position)
{
    return static_cast<float>(
               static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(position)) >> 8)) *
           0x1p-24f;
}

#if R_ISA_LEVEL >= 9
using VI = __m512i;
inline VF Gather(const float* base, VI indices)
{
    return _mm512_i32gather_ps(indices, base, 4);
}
#elif R_ISA_LEVEL == 8
using VI = __m256i;
inline VF Gather(const float* base, VI indices)
{
    return _mm256_i32gather_ps(base, indices, 4);
}
#else
using VI = int32_t;
#endif

// One group of lanes of the position array: the fractions, the integer positions as 32-bit lanes
// (wider levels), and whether those run on one by one from `first`.
inline bool LoadGroup(const int64_t* positions, VF& fractions, [[maybe_unused]] VI& indices, int64_t& first)
{
    first = IntegerOf(positions[0]);
#if R_ISA_LEVEL >= 9
    const __m512i lo = _mm512_loadu_si512(positions);
    const __m512i hi = _mm512_loadu_si512(positions + 8);
    const __m512i low =
        _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(lo)), _mm512_cvtepi64_epi32(hi), 1);
    const __m512i whole =
        _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(_mm512_srli_epi64(lo, 32))),
                           _mm512_cvtepi64_epi32(_mm512_srli_epi64(hi, 32)), 1);
    fractions = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(low, 8)), _mm512_set1_ps(0x1p-24f));
    const __m512i expected =
        _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(first)),
                         _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    indices = whole;
    return first == static_cast<int32_t>(first) && _mm512_cmpeq_epi32_mask(whole, expected) == 0xFFFF;
#elif R_ISA_LEVEL == 8
    const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i a =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(positions)), order);
    const __m256i b = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(positions + 4)), order);
    const __m256i low = _mm256_permute2x128_si256(a, b, 0x20);
    const __m256i whole = _mm256_permute2x128_si256(a, b, 0x31);
    fractions = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(low, 8)), _mm256_set1_ps(0x1p-24f));
    const __m256i expected = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(first)),
                                              _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    indices = whole;
    return first == static_cast<int32_t>(first) &&
           _mm256_movemask_epi8(_mm256_cmpeq_epi32(whole, expected)) == -1;
#else
    alignas(16) float values[kLanesF];
    bool consecutive = true;
    for (int32_t k = 0; k < kLanesF; ++k) {
        values[k] = FractionOf(positions[k]);
        consecutive = consecutive && IntegerOf(positions[k]) == first + k;
    }
    fractions = LoadF(values);
    return consecutive;
#endif
}

// A double times 2^32, truncated toward zero and kept well inside the 64-bit range.
inline int64_t ToFixedPoint(double value)
{
    const double scaled = value * kFixedOne;
    constexpr double kBound = 0x1p61;
    if (scaled >= kBound)
        return static_cast<int64_t>(kBound);
    if (scaled <= -kBound)
        return -static_cast<int64_t>(kBound);
    return static_cast<int64_t>(scaled);
}

}  // namespace

void CubicPositionReader(const RCubicReaderSource& reader, float* out, const int64_t* positions, int32_t n)
{
    const float* s = reader.source;
    int32_t i = 0;
    if (reader.contiguous) {
        // Where a group's integer positions run on one by one, its four neighbour vectors are
        // plain loads of the source.
        for (; i + kLanesF <= n; i += kLanesF) {
            VF fractions;
            VI indices;
            int64_t first = 0;
            if (LoadGroup(positions + i, fractions, indices, first)) {
                const float* run = s + first;
                StoreF(out + i,
                       CatmullRom(LoadF(run), LoadF(run + 1), LoadF(run + 2), LoadF(run + 3), fractions));
                continue;
            }
#if R_ISA_LEVEL >= 8
            // Scattered positions inside a source that 32-bit indices reach: gather the neighbours.
            if (reader.indexable) {
                StoreF(out + i, CatmullRom(Gather(s, indices), Gather(s + 1, indices), Gather(s + 2, indices),
                                           Gather(s + 3, indices), fractions));
                continue;
            }
#endif
            for (int32_t k = 0; k < kLanesF; ++k) {
                const int64_t j = IntegerOf(positions[i + k]);
                out[i + k] = CatmullRom(s[j], s[j + 1], s[j + 2], s[j + 3], FractionOf(positions[i + k]));
            }
        }
    }
    for (; i < n; ++i) {
        const int64_t j = IntegerOf(positions[i]);
        out[i] = CatmullRom(s[j], s[j + 1], s[j + 2], s[j + 3], FractionOf(positions[i]));
    }
}

void ResampleCubic(float* out, int32_t count, const float* src, int32_t srcLength, double startPosition,
                   double step)
{
    if (count <= 0)
        return;
    int32_t done = 0;
    if (startPosition == startPosition && step == step) {
        const int64_t limit = static_cast<int64_t>(srcLength) * static_cast<int64_t>(kFixedOne);
        const int64_t increment = ToFixedPoint(step);
        // Only positions inside [0, srcLength) reach the reader, so 32-bit indices reach them all.
        const RCubicReaderSource reader = {src - 1, true, true};
        int64_t positions[kPositionChunk];
        int64_t position = ToFixedPoint(startPosition);
        // The positions are laid out a chunk at a time on the stack; the fill stops where the next
        // position would pass the end of the source, exactly as one fill over the block would.
        while (done < count) {
            const int32_t chunk = count - done < kPositionChunk ? count - done : kPositionChunk;
            int32_t usable = 0;
            position = generic::FillIntegerRamp64(positions, chunk, position, increment, limit, &usable);
            // Only positions inside [0, srcLength) are read, so the source is never touched
            // outside [-1, srcLength + 1]; a position outside it (a negative start, a step of 0 or
            // less at the end) gives silence.
            int32_t i = 0;
            // With a step of 0 or more and a source below 2^30 samples the positions never wrap
            // and never fall, so the first and the last decide for the whole chunk.
            const bool rising = increment >= 0 && srcLength < (1 << 30);
            if (usable > 0 && rising && positions[0] >= 0 && positions[usable - 1] < limit) {
                CubicPositionReader(reader, out + done, positions, usable);
                i = usable;
            }
            while (i < usable) {
                int32_t runEnd = i;
                while (runEnd < usable && positions[runEnd] >= 0 && positions[runEnd] < limit)
                    ++runEnd;
                if (runEnd > i) {
                    CubicPositionReader(reader, out + done + i, positions + i, runEnd - i);
                    i = runEnd;
                } else
                    out[done + i++] = 0.0f;
            }
            done += usable;
            if (usable < chunk)
                break;
        }
    }
    if (done < count)
        std::memset(out + done, 0, sizeof(float) * static_cast<size_t>(count - done));
}

void ApplySpectralSlope(float* dst, const float* src, int32_t count, double slopeDbPerOctave, double scale)
{
    if (count <= 0)
        return;
    const float exponent = static_cast<float>(slopeDbPerOctave * 0.16609640474436813);
    const double bins = 40.0 * static_cast<double>(count);
    for (int32_t i = 0; i < count; ++i) {
        const float frequency = static_cast<float>(static_cast<double>(i) * scale / bins);
        const float octaves = __builtin_logf(frequency > 1.0f ? frequency : 1.0f);
        dst[i] = src[i] * __builtin_expf(exponent * octaves);
    }
}

void XorScrambleRolling(uint8_t* buffer, int32_t length, uint8_t* key)
{
    if (length <= 0)
        return;
    // Obfuscation of stored bytes, not encryption: the key sequence is fixed by the first byte.
    uint32_t k = *key;
    for (int32_t i = 0; i < length; ++i) {
        buffer[i] = static_cast<uint8_t>(buffer[i] ^ k);
        k = ((k + kScrambleAddend) & 0xFFu) ^ kScrambleMask;
    }
    *key = static_cast<uint8_t>(k);
}

}  // namespace RPrimitives::R_ISA_NS
