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

inline float FractionOf(int64_t position)
{
    return static_cast<float>(static_cast<uint32_t>(static_cast<uint64_t>(position))) * 0x1p-32f;
}

inline int64_t IntegerOf(int64_t position)
{
    return position >> 32;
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
    if (reader.contiguous)
    {
        // Where a group's integer positions run on one by one, its four neighbour vectors are
        // plain loads of the source.
        for (; i + kLanesF <= n; i += kLanesF)
        {
            const int64_t first = IntegerOf(positions[i]);
            bool consecutive = true;
            for (int32_t k = 1; k < kLanesF; ++k)
                consecutive = consecutive && IntegerOf(positions[i + k]) == first + k;
            if (!consecutive)
            {
                for (int32_t k = 0; k < kLanesF; ++k)
                {
                    const int64_t j = IntegerOf(positions[i + k]);
                    out[i + k] = CatmullRom(s[j], s[j + 1], s[j + 2], s[j + 3], FractionOf(positions[i + k]));
                }
                continue;
            }
            alignas(64) float fractions[kLanesF];
            for (int32_t k = 0; k < kLanesF; ++k)
                fractions[k] = FractionOf(positions[i + k]);
            const float* run = s + first;
            StoreF(out + i, CatmullRom(LoadF(run), LoadF(run + 1), LoadF(run + 2), LoadF(run + 3), LoadF(fractions)));
        }
    }
    for (; i < n; ++i)
    {
        const int64_t j = IntegerOf(positions[i]);
        out[i] = CatmullRom(s[j], s[j + 1], s[j + 2], s[j + 3], FractionOf(positions[i]));
    }
}

void ResampleCubic(float* out, int32_t count, const float* src, int32_t srcLength, double startPosition, double step)
{
    if (count <= 0)
        return;
    int32_t done = 0;
    if (startPosition == startPosition && step == step)
    {
        const int64_t limit = static_cast<int64_t>(srcLength) * static_cast<int64_t>(kFixedOne);
        const int64_t increment = ToFixedPoint(step);
        const RCubicReaderSource reader = {src - 1, true};
        int64_t positions[kPositionChunk];
        int64_t position = ToFixedPoint(startPosition);
        // The positions are laid out a chunk at a time on the stack; the fill stops where the next
        // position would pass the end of the source, exactly as one fill over the block would.
        while (done < count)
        {
            const int32_t chunk = count - done < kPositionChunk ? count - done : kPositionChunk;
            int32_t usable = 0;
            position = generic::FillIntegerRamp64(positions, chunk, position, increment, limit, &usable);
            // Only positions inside [0, srcLength) are read, so the source is never touched
            // outside [-1, srcLength + 1]; a position outside it (a negative start, a step of 0 or
            // less at the end) gives silence.
            int32_t i = 0;
            while (i < usable)
            {
                int32_t runEnd = i;
                while (runEnd < usable && positions[runEnd] >= 0 && positions[runEnd] < limit)
                    ++runEnd;
                if (runEnd > i)
                {
                    CubicPositionReader(reader, out + done + i, positions + i, runEnd - i);
                    i = runEnd;
                }
                else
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
    const double binToFrequency = scale / (40.0 * static_cast<double>(count));
    for (int32_t i = 0; i < count; ++i)
    {
        const float frequency = static_cast<float>(static_cast<double>(i) * binToFrequency);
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
    for (int32_t i = 0; i < length; ++i)
    {
        buffer[i] = static_cast<uint8_t>(buffer[i] ^ k);
        k = ((k + kScrambleAddend) & 0xFFu) ^ kScrambleMask;
    }
    *key = static_cast<uint8_t>(k);
}

}  // namespace RPrimitives::R_ISA_NS
